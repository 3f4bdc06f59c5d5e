#pragma once

#include <QString>
#include <array>

// The live values of the latest read reply, as decimal texts, with the reply's origin.
// A reply overwrites only the texts of the registers it carries; an empty text means "not carried".
class DecodedValues
{
public:
    // Single-register values: 0 (mV), 1 (mA), 2..17 (cells, mV), 18..20 (°C), 21..28, 36, 38.
    // 29/30 give the cycle count and 31/32 the capacity; 33/34 hold two texts each (sensorTemp).
    QString text(int reg) const;
    void setText(int reg, const QString &text);

    QString voltageMv() const { return m_registers[0]; }
    QString currentMa() const { return m_registers[1]; }
    // cell 1..16
    QString cellMv(int cell) const;
    QString pcbTemp() const { return m_registers[18]; }
    QString ambientTemp() const { return m_registers[19]; }
    QString highestTemp() const { return m_registers[20]; }
    QString remainingCapacity() const { return m_registers[21]; }
    QString maxChargingCurrent() const { return m_registers[22]; }
    QString soh() const { return m_registers[23]; }
    QString soc() const { return m_registers[24]; }
    QString statusWord() const { return m_registers[25]; }
    QString alarmWord() const { return m_registers[26]; }
    QString protectionWord() const { return m_registers[27]; }
    QString faultWord() const { return m_registers[28]; }
    QString seriesCells() const { return m_registers[36]; }
    // Bit n set: cell n+1 is being balanced.
    QString balancingWord() const { return m_registers[38]; }

    QString cycleCount() const { return m_cycleCount; }
    void setCycleCount(const QString &text) { m_cycleCount = text; }
    // whole Ah
    QString capacityAh() const { return m_capacity; }
    void setCapacityAh(const QString &text) { m_capacity = text; }
    // sensor 1..4 (registers 33 high, 33 low, 34 high, 34 low)
    QString sensorTemp(int sensor) const;
    void setSensorTemp(int sensor, const QString &text);

    QString originPort() const { return m_originPort; }
    // the reply's address byte as decimal text
    QString originPack() const { return m_originPack; }
    // "yyyy-MM-dd hh:mm:ss"
    QString receivedAt() const { return m_receivedAt; }
    void setOrigin(const QString &port, const QString &pack, const QString &receivedAt);

    void clear();

    // Texts as numbers: an empty or malformed text counts as 0.
    static int number(const QString &text) { return text.trimmed().toInt(); }

    friend bool operator==(const DecodedValues &, const DecodedValues &) = default;

private:
    static constexpr int RegisterTexts = 39;
    std::array<QString, RegisterTexts> m_registers;
    std::array<QString, 4> m_sensorTemps;
    QString m_cycleCount;
    QString m_capacity;
    QString m_originPort;
    QString m_originPack;
    QString m_receivedAt;
};
