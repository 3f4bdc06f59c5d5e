/*
 * Keeps decoded figures by register number. Registers 29/30 and 31/32 are pairs sharing one figure
 * each, so either number reads or overwrites the same value. A number outside the accepted ranges
 * reads as empty and is ignored when set.
 */
#include "pack/DecodedValues.h"

namespace {
bool isRegisterFigure(int reg)
{
    // Guards the array index: 38 is the last of its 39 slots.
    return (reg >= 0 && reg <= 28) || reg == 36 || reg == 38;
}
} // namespace

DecodedValues::Figure DecodedValues::value(int reg) const
{
    if (reg == 29 || reg == 30)
        return m_cycleCount;
    if (reg == 31 || reg == 32)
        return m_capacity;
    return isRegisterFigure(reg) ? m_registers[std::size_t(reg)] : Figure();
}

void DecodedValues::setValue(int reg, qint64 value)
{
    if (reg == 29 || reg == 30)
        m_cycleCount = value;
    else if (reg == 31 || reg == 32)
        m_capacity = value;
    else if (isRegisterFigure(reg))
        m_registers[std::size_t(reg)] = value;
}

DecodedValues::Figure DecodedValues::cellMv(int cell) const
{
    // Cell 1 lies in register 2, so cell 16 reads index 17.
    return cell >= 1 && cell <= 16 ? m_registers[std::size_t(cell) + 1] : Figure();
}

DecodedValues::Figure DecodedValues::sensorTemp(int sensor) const
{
    return sensor >= 1 && sensor <= 4 ? m_sensorTemps[std::size_t(sensor) - 1] : Figure();
}

void DecodedValues::setSensorTemp(int sensor, qint64 celsius)
{
    if (sensor >= 1 && sensor <= 4)
        m_sensorTemps[std::size_t(sensor) - 1] = celsius;
}

void DecodedValues::setOrigin(const QString &port, const QString &pack, const QDateTime &receivedAt)
{
    m_originPort = port;
    m_originPack = pack;
    m_receivedAt = receivedAt;
}

void DecodedValues::clear()
{
    *this = DecodedValues();
}
