/*
 * Keeps the decoded texts and routes each register number to its place: the pairs 29/30 and 31/32
 * share one text each, the rest go to an array. Numbers outside the handled ranges read as empty
 * and are ignored on writing.
 */
#include "pack/DecodedValues.h"

namespace {
bool isRegisterText(int reg)
{
    // Registers 33 and 34 are refused because their two texts each go through setSensorTemp.
    return (reg >= 0 && reg <= 28) || reg == 36 || reg == 38;
}
} // namespace

QString DecodedValues::text(int reg) const
{
    if (reg == 29 || reg == 30)
        return m_cycleCount;
    if (reg == 31 || reg == 32)
        return m_capacity;
    return isRegisterText(reg) ? m_registers[std::size_t(reg)] : QString();
}

void DecodedValues::setText(int reg, const QString &text)
{
    if (reg == 29 || reg == 30)
        m_cycleCount = text;
    else if (reg == 31 || reg == 32)
        m_capacity = text;
    else if (isRegisterText(reg))
        m_registers[std::size_t(reg)] = text;
}

QString DecodedValues::cellMv(int cell) const
{
    // Cell 1 is register 2 and cell 16 is register 17.
    return cell >= 1 && cell <= 16 ? m_registers[std::size_t(cell) + 1] : QString();
}

QString DecodedValues::sensorTemp(int sensor) const
{
    return sensor >= 1 && sensor <= 4 ? m_sensorTemps[std::size_t(sensor) - 1] : QString();
}

void DecodedValues::setSensorTemp(int sensor, const QString &text)
{
    if (sensor >= 1 && sensor <= 4)
        m_sensorTemps[std::size_t(sensor) - 1] = text;
}

void DecodedValues::setOrigin(const QString &port, const QString &pack, const QString &receivedAt)
{
    m_originPort = port;
    m_originPack = pack;
    m_receivedAt = receivedAt;
}

void DecodedValues::clear()
{
    *this = DecodedValues();
}
