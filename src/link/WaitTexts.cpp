/*
 * Builds the operator's texts for a read or a write request; the braced lists fill the struct by
 * position, so their order must stay success, timeoutLog, timeoutLabel, timeoutPanel.
 */
#include "link/WaitTexts.h"

WaitTexts WaitTexts::read(const QString &port, const QString &packId)
{
    return { QStringLiteral("Read Data OK"),
             port + QStringLiteral(":Receive<<    ") + packId + QStringLiteral(":State_Query_Overtime"),
             QStringLiteral("Read Data OverTime"), packId + QStringLiteral("Read Data OverTime") };
}

WaitTexts WaitTexts::write(const QString &port, const QString &packId)
{
    return { QStringLiteral("Write Data OK"),
             port + QStringLiteral(":Receive<<    ") + packId + QStringLiteral(":Write_Data_Overtime"),
             QStringLiteral(" Write Data OverTime"), packId + QStringLiteral(" Write Data OverTime") };
}
