#pragma once

#include <QByteArray>
#include <QString>

// GBK (code page 936) from the system, for a Qt built without ICU: iconv, or Windows' own converter.
// Bad input becomes U+FFFD when decoding and '?' when encoding.
namespace TextCodec {

QString decodeGbk(const QByteArray &bytes);
QByteArray encodeGbk(const QString &text);

} // namespace TextCodec
