#pragma once

#include <QByteArray>
#include <QString>

// The Chinese 8-bit code page of the language files (and of texts that packs and old files carry).
// Bytes that are not valid GBK become replacement characters; decoding never fails.
namespace GbkCodec {

QString decode(const QByteArray &bytes);
// Characters that GBK cannot hold become '?'.
QByteArray encode(const QString &text);

} // namespace GbkCodec
