/*
 * Prepares a typed serial number for the pack and counts its trailing digits up or down. Both
 * functions trim the entry first and keep no state; a refusal comes back as a Problem or as
 * std::nullopt.
 */
#include "pack/SerialNumber.h"

#include "base/GbkCodec.h"

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

SerialNumber::Encoded SerialNumber::encode(const QString &entry)
{
    const QString text = entry.trimmed();
    if (text.isEmpty())
        return { Problem::Empty, {} };
    // Length is checked after encoding because a character may take more than one byte.
    QByteArray bytes = GbkCodec::encode(text);
    if (bytes.size() > Bytes)
        return { Problem::TooLong, {} };
    bytes.append(QByteArray(Bytes - bytes.size(), '\0'));
    return { Problem::None, bytes };
}

std::optional<QString> SerialNumber::stepped(const QString &entry, Direction direction)
{
    const QString text = entry.trimmed();
    qsizetype tailStart = text.size();
    while (tailStart > 0 && isAsciiDigit(text.at(tailStart - 1)))
        --tailStart;
    if (tailStart == text.size())
        return std::nullopt;

    // Counting on the digits themselves keeps every width exact, however long the tail.
    QString tail = text.mid(tailStart);
    const QChar limit = direction == Direction::Up ? u'9' : u'0';
    const QChar wrapped = direction == Direction::Up ? u'0' : u'9';
    const int delta = direction == Direction::Up ? 1 : -1;
    // Finds the rightmost digit that can still change; those behind it wrap. "AB199" going up: the
    // 1 becomes 2, both nines become 0, giving "AB200".
    qsizetype i = tail.size() - 1;
    while (i >= 0 && tail.at(i) == limit)
        --i;
    if (i < 0)
        return std::nullopt;
    tail[i] = QChar(tail.at(i).unicode() + delta);
    for (qsizetype j = i + 1; j < tail.size(); ++j)
        tail[j] = wrapped;
    return text.left(tailStart) + tail;
}
