/*
 * Converts between GBK and Qt strings through iconv, with UTF-8 as the form in between. Both
 * directions share one loop that puts a substitute in place of bad input and carries on; if iconv
 * cannot be opened, the result is empty.
 */
#include "platform/TextCodec.h"

#include <cerrno>
#include <iconv.h>

namespace {

constexpr auto GbkName = "GBK";

QByteArray convertWithIconv(const char *to, const char *from, const QByteArray &input,
                            const QByteArray &badInput)
{
    const bool fromUtf8 = qstrcmp(from, "UTF-8") == 0;
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return {};
    QByteArray out;
    QByteArray chunk(256, '\0');
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = size_t(input.size());
    while (inLeft > 0) {
        char *outPtr = chunk.data();
        size_t outLeft = size_t(chunk.size());
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(chunk.constData(), chunk.size() - qsizetype(outLeft));
        // E2BIG only means the 256-byte chunk is full: in and inLeft have advanced, so the next
        // round continues from there.
        if (rc != size_t(-1) || errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: replace one character of bad input and go on.
        out.append(badInput);
        ++in;
        --inLeft;
        if (fromUtf8) {
            // Skipping the continuation bytes (10xxxxxx) gives one substitute per character: F0 9F
            // 98 80 becomes a single '?', not four.
            while (inLeft > 0 && (quint8(*in) & 0xC0) == 0x80) {
                ++in;
                --inLeft;
            }
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

namespace TextCodec {

QString decodeGbk(const QByteArray &bytes)
{
    return QString::fromUtf8(convertWithIconv("UTF-8", GbkName, bytes, QByteArrayLiteral("\xEF\xBF\xBD")));
}

QByteArray encodeGbk(const QString &text)
{
    return convertWithIconv(GbkName, "UTF-8", text.toUtf8(), QByteArrayLiteral("?"));
}

} // namespace TextCodec
