#include "base/GbkCodec.h"

#include "platform/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>

namespace {

constexpr auto GbkName = "GBK";

} // namespace

namespace GbkCodec {

QString decode(const QByteArray &bytes)
{
    // GBK keeps ASCII as it is, and a serial number mostly is: no converter to open for it (a poll reads
    // one).
    if (std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    QStringDecoder decoder(GbkName);
    if (decoder.isValid())
        return decoder.decode(bytes);
    // A Qt built without ICU knows no GBK: the system converts.
    return TextCodec::decodeGbk(bytes);
}

QByteArray encode(const QString &text)
{
    QStringEncoder encoder(GbkName, QStringConverter::Flag::Default);
    if (encoder.isValid())
        return encoder.encode(text);
    return TextCodec::encodeGbk(text);
}

} // namespace GbkCodec
