/*
 * Turns a pack's reply into 28 words and those words into the texts of one table row. Both
 * factories end in fromWords, and rowValues then reads each word by its fixed position, so a reply
 * cut short still gives a full row, with zeros for what is absent.
 */
#include "storage/StoredRecord.h"

#include "base/Language.h"
#include "pack/RegisterMap.h"

namespace RM = RegisterMap;

StoredRecord StoredRecord::fromWords(const std::array<quint16, Words> &words)
{
    StoredRecord r;
    r.m_words = words;
    return r;
}

StoredRecord StoredRecord::fromReply(const QByteArray &reply)
{
    std::array<quint16, Words> words {};
    if (reply.size() >= 3) {
        const int claimed = quint8(reply.at(2)) / 2;
        const int present = int(qMax<qsizetype>(0, reply.size() - 5)) / 2;
        // The smallest of the byte count's claim, the bytes really there (less three of header and
        // two of CRC) and the array bounds the loop: 61 bytes claiming 56 give 28 words, 25 bytes
        // with the same claim give 10.
        const int n = qMin(qMin(claimed, present), Words);
        for (int i = 0; i < n; ++i)
            words[std::size_t(i)] = quint16(quint8(reply.at(3 + 2 * i)) << 8 | quint8(reply.at(4 + 2 * i)));
    }
    return fromWords(words);
}

QString StoredRecord::stampText(quint16 low, quint16 high)
{
    // Must come before the decoding, which would build "2000-0-0 0:0:0" from two zero words.
    if (low == 0 && high == 0)
        return QStringLiteral("0");
    // From the top bit down: year 6 bits, month 4, day 5, hour 5, minute 6, second 6. High 0x634A
    // with low 0xE1C9 builds "2024-13-5 14:7:9", without zero padding.
    const quint32 word = quint32(high) << 16 | low;
    const int year = int(word >> 26);
    const QString built = (year <= 9 ? QStringLiteral("200") : QStringLiteral("20")) + QString::number(year)
        + u'-' + QString::number((word >> 22) & 0x0F) + u'-' + QString::number((word >> 17) & 0x1F) + u' '
        + QString::number((word >> 12) & 0x1F) + u':' + QString::number((word >> 6) & 0x3F) + u':'
        + QString::number(word & 0x3F);
    if (const auto time = RM::unpackClock(word))
        return RM::dateTimeText(*time);
    return built;
}

QString StoredRecord::stampText() const
{
    return stampText(stampLow(), stampHigh());
}

QString StoredRecord::standardStateKey(quint16 status)
{
    // The top bit marks the heater and leaves the state as it is.
    return RM::statusKey(status & 0x7FFF);
}

QString StoredRecord::detailedStateKey(quint16 status)
{
    // Any other value shares the key Status51, 21 as well as 51.
    if (status <= 20 || status == 24 || status == 25 || status == 26 || status == 50)
        return QStringLiteral("Status") + QString::number(status);
    return QStringLiteral("Status51");
}

QStringList StoredRecord::rowValues(const QString &port, const QString &pack, bool detailed,
                                    const Language &language) const
{
    const quint16 status = word(2);
    const QString state = detailed ? language.text(QStringLiteral("PUBLIC1"), detailedStateKey(status))
                                   : language.text(QStringLiteral("PUBLIC"), standardStateKey(status));
    QStringList row {
        port + u'_' + pack,
        stampText(),
        state,
        RM::heaterOn(status) ? QStringLiteral("On") : QStringLiteral("Off"),
        RM::hexWord(word(3)),
        RM::hexWord(word(4)),
        RM::hexWord(word(5)),
        // Stored as raw x 10 and shown in thousandths. The current is signed like the live one: a
        // discharge must not read as some 650 A of charge.
        RM::scaledText(qint64(word(6)) * 10, 3),
        RM::scaledText(qint64(RM::toSigned16(word(7))) * 10, 3),
        QString::number(word(8)),
    };
    // Two signed bytes to a word, the high one first: 0x1914 gives 25, then 20.
    for (int i = 9; i <= 11; ++i) {
        row.append(QString::number(RM::toSigned8(word(i) >> 8)));
        row.append(QString::number(RM::toSigned8(word(i) & 0xFF)));
    }
    // Already in thousandths, so not multiplied by 10 like words 6 and 7.
    for (int i = 12; i < Words; ++i)
        row.append(RM::scaledText(word(i), 3));
    return row;
}
