#include "cli/JsonLine.h"

#include <QLocale>
#include <algorithm>

namespace {

// A JSON string: quotes, backslashes and control characters escaped, everything else as UTF-8.
QByteArray quoted(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out.append('"');
    for (const char c : utf8) {
        const auto u = uchar(c);
        if (u >= 0x20 && u != '"' && u != '\\') {
            out.append(c);
            continue;
        }
        out.append('\\');
        switch (u) {
        case '"':
        case '\\':
            out.append(c);
            break;
        case '\b':
            out.append('b');
            break;
        case '\f':
            out.append('f');
            break;
        case '\n':
            out.append('n');
            break;
        case '\r':
            out.append('r');
            break;
        case '\t':
            out.append('t');
            break;
        default:
            out.append("u00");
            out.append("0123456789abcdef"[u >> 4]);
            out.append("0123456789abcdef"[u & 0xF]);
        }
    }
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
    // JSON has no infinities and no NaN.
    put(key,
        qIsFinite(number) ? QByteArray::number(number, 'g', QLocale::FloatingPointShortest)
                          : QByteArrayLiteral("null"));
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
