/*
 * Turns engine events into status bar strings; the functions keep no state, and their wording is
 * fixed English, whatever the interface language.
 */
#include "present/StatusTexts.h"

namespace StatusTexts {

QString databaseOpening(Database::Opening opening)
{
    switch (opening) {
    case Database::Opening::Opened:
        return QStringLiteral("Access Open ");
    case Database::Opening::ExistingFailed:
        return QStringLiteral("Access Closes ");
    case Database::Opening::NewFailed:
        break;
    }
    // NewFailed breaks out to here, as would a value outside the enumeration, so every path
    // returns a text.
    return QStringLiteral("Access Close ");
}

QString portState(const QString &port, PortState state)
{
    switch (state) {
    case PortState::Open:
        return port + QStringLiteral(":Open!");
    case PortState::Closed:
        return port + QStringLiteral(":Close!");
    case PortState::Failed:
        break;
    }
    return port + QStringLiteral(":Error!");
}

QString replyTaken(quint8 address, bool write, int registers)
{
    // Chained arg() fills the lowest-numbered marker first: a write to address 3 with 2 registers
    // gives "Write Pack 3 Data 2 count ".
    return (write ? QStringLiteral("Write Pack %1 Data %2 count ")
                  : QStringLiteral("Read Pack %1 Data %2 count "))
        .arg(address)
        .arg(registers);
}

QString recordAsked(int retries, int startRegister)
{
    return QStringLiteral(" Read BMSDATA.......Count ") + QString::number(retries) + QStringLiteral(" Local ")
        + QString::number(startRegister);
}

QString recordGivenUp(int requests)
{
    // The colon is a full-width, non-ASCII character, so this source must stay UTF-8.
    return QStringLiteral("AGAIN SENT ：") + QString::number(requests) + QStringLiteral(" COUNT ,EXIT");
}

} // namespace StatusTexts
