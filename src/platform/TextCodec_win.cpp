/*
 * Converts between GBK and Qt strings with the Windows code page functions, calling each once for
 * the length and once for the data. Decoding tries the whole input strictly first and goes through
 * it piece by piece only when that fails.
 */
#include "platform/TextCodec.h"

#include <windows.h>

namespace {

constexpr UINT Gbk = 936;

} // namespace

namespace TextCodec {

QString decodeGbk(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    const auto convert = [](const char *from, int count, std::wstring *to) {
        const int length = MultiByteToWideChar(Gbk, MB_ERR_INVALID_CHARS, from, count, nullptr, 0);
        if (length <= 0)
            return false;
        to->resize(size_t(length));
        MultiByteToWideChar(Gbk, MB_ERR_INVALID_CHARS, from, count, to->data(), length);
        return true;
    };
    std::wstring wide;
    if (convert(bytes.constData(), int(bytes.size()), &wide))
        return QString::fromStdWString(wide);
    // The system puts '?' for bad input: character by character instead, so that it becomes U+FFFD.
    QString text;
    for (qsizetype at = 0; at < bytes.size();) {
        // A byte below 0x80 stands alone, others lead a pair. For 41 B0, 41 gives "A"; B0 has no
        // second byte left, so it becomes U+FFFD and only one byte is skipped.
        const int width = quint8(bytes.at(at)) < 0x80 ? 1 : 2;
        if (at + width <= bytes.size() && convert(bytes.constData() + at, width, &wide)) {
            text += QString::fromStdWString(wide);
            at += width;
        } else {
            text += QChar(QChar::ReplacementCharacter);
            ++at;
        }
    }
    return text;
}

QByteArray encodeGbk(const QString &text)
{
    // A count of zero is an error to WideCharToMultiByte, so empty text is answered here.
    if (text.isEmpty())
        return {};
    const std::wstring wide = text.toStdWString();
    const int length = WideCharToMultiByte(Gbk, 0, wide.data(), int(wide.size()), nullptr, 0, "?", nullptr);
    QByteArray out(length, '\0');
    WideCharToMultiByte(Gbk, 0, wide.data(), int(wide.size()), out.data(), length, "?", nullptr);
    return out;
}

} // namespace TextCodec
