#pragma once

#include "SimFaults.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QVector>
#include <optional>

// One simulated pack: its whole register image and the slave side of the protocol.
class SimPack
{
public:
    static constexpr int ImageSize = 480 + 32 * 641; // up to the end of record 640
    static constexpr int MaxRecords = 640;
    static constexpr int RecordWords = 28;

    explicit SimPack(int address, int cells = 16, int records = 120);

    int address() const { return m_address; }
    int cells() const { return m_cells; }

    quint16 reg(int r) const;
    // Stores a value as the pack itself would hold it; the clock, SOC, cycle count and capacity follow.
    void setReg(int r, quint16 value);
    // The effect of a write request on one register: 0 restores a threshold, 1 at 59 deletes the records.
    void writeRegister(int r, quint16 value);

    // Reply bytes for one whole request addressed to this pack, with the byte-level faults applied;
    // nothing for a silent pack or a request of another address or with a bad CRC.
    std::optional<QByteArray> handle(const QByteArray &request);

    // Moves the live block on by the given time.
    void advance(int msecs);
    // A frozen pack keeps its live block as set, for tests that need fixed values.
    void setLiveFrozen(bool frozen) { m_frozen = frozen; }

    SimFaults &faults() { return m_faults; }
    const SimFaults &faults() const { return m_faults; }
    void setFaults(const SimFaults &faults) { m_faults = faults; }

    int requestsSeen() const { return m_requestsSeen; }
    QByteArray lastRequest() const { return m_lastRequest; }

    int recordCount() const { return m_recordCount; }
    void setRecordCount(int count);
    void clearRecords();
    static int recordStart(int k) { return 480 + 32 * k; }

    static bool isThreshold(int r);
    std::optional<quint16> factoryValue(int r) const;

    QDateTime clock() const;
    void setClock(const QDateTime &time);
    static quint32 packClock(const QDateTime &time);
    static QDateTime unpackClock(quint32 word);

    void setText(int firstReg, int regCount, const QByteArray &text);

private:
    double uniform(double lowest, double highest);
    void initControl();
    void initThresholds();
    void initIdentity();
    void recomputeLive();
    void setFullCapacity(quint16 designTenthsAh);
    void fillRecord(int k, const QDateTime &time);
    QByteArray exceptionReply(quint8 function, quint8 code) const;
    QByteArray answer(const QByteArray &request);

    int m_address;
    int m_cells;
    QVector<quint16> m_image;
    QList<std::pair<int, quint16>> m_factory;
    SimFaults m_faults;
    QRandomGenerator m_rng;
    bool m_frozen = false;
    int m_requestsSeen = 0;
    QByteArray m_lastRequest;
    int m_recordCount = 0;
    qint64 m_clockOffsetMs = 0;

    // Live model
    double m_timeS = 0;
    double m_soc = 60;
    double m_currentA = 0;
    QVector<double> m_cellOffsetMv;
    double m_temps[7] = {};
    int m_lastState = 0;
    quint32 m_cycles = 0;
    double m_alarmLeftS = 0;
};
