#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>

class Language;

// One record kept in the pack's own memory: 28 words, decoded.
class StoredRecord
{
public:
    static constexpr int Words = 28;

    // reply: address, function, byte count, data words high byte first, CRC. Missing words read as 0.
    static StoredRecord fromReply(const QByteArray &reply);
    static StoredRecord fromWords(const std::array<quint16, Words> &words);

    quint16 word(int i) const { return m_words.at(std::size_t(i)); }
    quint16 stampLow() const { return m_words[0]; }
    quint16 stampHigh() const { return m_words[1]; }
    // Both time-stamp words zero: the pack has nothing stored here.
    bool isEmpty() const { return stampLow() == 0 && stampHigh() == 0; }

    // "0" for an empty record; the date and time as text, or the fields as built when they are no valid date.
    QString stampText() const;
    static QString stampText(quint16 low, quint16 high);
    // The two communication log lines of the time stamp.

    // Language-file key of the status word: standard table (section PUBLIC) or detailed (PUBLIC1).
    static QString standardStateKey(quint16 status);
    static QString detailedStateKey(quint16 status);

    // The WorkTableLog text columns, in table order.
    QStringList rowValues(const QString &port, const QString &pack, bool detailed,
                          const Language &language) const;

private:
    std::array<quint16, Words> m_words {};
};
