#pragma once

#include "base/MessagePair.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <initializer_list>
#include <optional>

// The management page's entries as register values and set-frame payloads. Entries are decimal texts;
// nothing here goes through binary floating point.
class ManagementEntries
{
public:
    // The entry times 10^decimals, the remaining fraction dropped, as the low 16 bits of the register.
    // nullopt when the entry is not a number.
    static std::optional<quint16> scaled(const QString &entry, int decimals);
    // A whole number as the low 16 bits of the register; nullopt for anything else, a fraction included.
    static std::optional<quint16> whole(const QString &entry);
    // The cycle count, a whole number 0..4294967295, as 4 bytes most significant first: registers 29 and 30.
    static std::optional<QByteArray> cycleCountPayload(const QString &entry);
    // Words high byte first, one register each.
    static QByteArray wordsPayload(std::initializer_list<quint16> words);
    // A flag word from its boxes: checks[i] is bit i, the bits beyond the list are 0.
    static quint16 switchWord(const QList<bool> &checks);
    // What writing this control switch word (register 40) does at once that cuts the pack off its charger or
    // load: a MOSFET off, forced sleep on; in bit order, empty when it does none of these.
    static QList<MessagePair> cutOffActions(quint16 switchWord);
};
