#include "cli/JsonLine.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

void appendHex4(QByteArray &out, char16_t u)
{
    constexpr char Digits[] = "0123456789abcdef";
    out.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4)
        out.append(Digits[(u >> shift) & 0xF]);
}

// A JSON string: quotes, backslashes and control characters escaped, a lone surrogate as its \u escape,
// every run of other characters as its UTF-8.
QByteArray quoted(QStringView text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out.append('"');
    // The plain characters since `run` go out as UTF-8 before the one at `at`, which is written apart.
    qsizetype run = 0;
    const auto endRun = [&](qsizetype at) {
        out.append(text.sliced(run, at - run).toUtf8());
        run = at + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (QChar::isSurrogate(u)) {
            endRun(i);
            appendHex4(out, u);
        } else if (u < 0x20 || u == u'"' || u == u'\\') {
            endRun(i);
            switch (u) {
            case u'"':
            case u'\\':
                out.append('\\').append(char(u));
                break;
            case u'\b':
                out.append("\\b");
                break;
            case u'\f':
                out.append("\\f");
                break;
            case u'\n':
                out.append("\\n");
                break;
            case u'\r':
                out.append("\\r");
                break;
            case u'\t':
                out.append("\\t");
                break;
            default:
                appendHex4(out, u);
            }
        }
    }
    endRun(text.size());
    out.append('"');
    return out;
}

} // namespace

void JsonLine::put(QLatin1StringView key, QByteArray value)
{
    const auto at
        = std::lower_bound(m_members.begin(), m_members.end(), key,
                           [](const auto &member, QLatin1StringView k) { return member.first < k; });
    if (at != m_members.end() && at->first == key)
        at->second = std::move(value);
    else
        m_members.emplace(at, key, std::move(value));
}

void JsonLine::insert(QLatin1StringView key, const QString &text)
{
    put(key, quoted(text));
}

void JsonLine::insert(QLatin1StringView key, double number)
{
    // As a QJsonValue keeps it: a whole number that a double holds exactly as an integer, any other in the
    // shorter of its two forms. JSON has no infinities and no NaN.
    constexpr double Exact = 9007199254740992.0; // 2^53
    if (!qIsFinite(number))
        put(key, QByteArrayLiteral("null"));
    else if (std::trunc(number) == number && std::abs(number) <= Exact)
        put(key, QByteArray::number(qint64(number)));
    else
        put(key, QByteArray::number(number, 'g', QLocale::FloatingPointShortest));
}

void JsonLine::insert(QLatin1StringView key, bool value)
{
    put(key, value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
}

void JsonLine::insert(QLatin1StringView key, const JsonLine &object)
{
    put(key, object.toJson());
}

void JsonLine::insert(QLatin1StringView key, std::optional<double> number)
{
    if (number)
        insert(key, *number);
    else
        put(key, QByteArrayLiteral("null"));
}

void JsonLine::remove(QLatin1StringView key)
{
    std::erase_if(m_members, [key](const auto &member) { return member.first == key; });
}

QByteArray JsonLine::toJson() const
{
    qsizetype size = 2;
    for (const auto &[key, value] : m_members)
        size += key.size() + value.size() + 4;
    QByteArray out;
    out.reserve(size);
    out.append('{');
    for (const auto &[key, value] : m_members) {
        if (out.size() > 1)
            out.append(',');
        out.append('"').append(key.data(), key.size()).append("\":").append(value);
    }
    out.append('}');
    return out;
}
