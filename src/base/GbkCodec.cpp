#include "base/GbkCodec.h"

#include "platform/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr auto GbkName = "GBK";

} // namespace

namespace GbkCodec {

QString decode(const QByteArray &bytes)
{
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
