#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <optional>

// The live values of the latest read replies as numbers, with the reply's origin. A reply overwrites only
// the figures of the registers it carries; a figure that no reply carried is empty.
class DecodedValues
{
public:
    using Figure = std::optional<qint64>;

    // Single-register values: 0 (mV), 1 (mA), 2..17 (cells, mV), 18..20 (°C), 21..28, 36, 38.
    // 29/30 give the cycle count and 31/32 the capacity; 33/34 hold two figures each (sensorTemp).
    Figure value(int reg) const;
    void setValue(int reg, qint64 value);

    Figure voltageMv() const { return m_registers[0]; }
    Figure currentMa() const { return m_registers[1]; }
    // cell 1..16
    Figure cellMv(int cell) const;
    Figure pcbTemp() const { return m_registers[18]; }
    Figure ambientTemp() const { return m_registers[19]; }
    Figure highestTemp() const { return m_registers[20]; }
    Figure remainingCapacity() const { return m_registers[21]; }
    Figure maxChargingCurrent() const { return m_registers[22]; }
    Figure soh() const { return m_registers[23]; }
    Figure soc() const { return m_registers[24]; }
    Figure statusWord() const { return m_registers[25]; }
    Figure alarmWord() const { return m_registers[26]; }
    Figure protectionWord() const { return m_registers[27]; }
    Figure faultWord() const { return m_registers[28]; }
    Figure seriesCells() const { return m_registers[36]; }
    // Bit n set: cell n+1 is being balanced.
    Figure balancingWord() const { return m_registers[38]; }

    Figure cycleCount() const { return m_cycleCount; }
    void setCycleCount(qint64 count) { m_cycleCount = count; }
    // whole Ah
    Figure capacityAh() const { return m_capacity; }
    void setCapacityAh(qint64 ah) { m_capacity = ah; }
    // sensor 1..4 (registers 33 high, 33 low, 34 high, 34 low)
    Figure sensorTemp(int sensor) const;
    void setSensorTemp(int sensor, qint64 celsius);

    QString originPort() const { return m_originPort; }
    // the reply's address byte as decimal text
    QString originPack() const { return m_originPack; }
    QDateTime receivedAt() const { return m_receivedAt; }
    void setOrigin(const QString &port, const QString &pack, const QDateTime &receivedAt);

    void clear();

    // A figure in decimal digits; empty when no reply carried it.
    static QString decimal(const Figure &figure) { return figure ? QString::number(*figure) : QString(); }

    friend bool operator==(const DecodedValues &, const DecodedValues &) = default;

private:
    static constexpr int RegisterFigures = 39;
    std::array<Figure, RegisterFigures> m_registers;
    std::array<Figure, 4> m_sensorTemps;
    Figure m_cycleCount;
    Figure m_capacity;
    QString m_originPort;
    QString m_originPack;
    QDateTime m_receivedAt;
};
