#pragma once

#include "pack/DecodedValues.h"

#include <QString>
#include <array>
#include <optional>

// What the live page shows for one live poll, worked out from the decoded values without any widget:
// extremes and differences, scaled texts, indicator states and the colour marks.
class LiveFigures
{
public:
    enum class Indicator { Normal, Alarm, Fault };
    // Background of the total voltage field after a refresh.
    enum class VoltageMark {
        Keep, // neither set nor cleared by this poll
        Window,
        Yellow,
        Red,
    };

    static constexpr int Cells = 16;
    static constexpr int AlarmIndicators = 14;
    static constexpr int ProtectionIndicators = 14;
    static constexpr int FaultIndicators = 4;

    static LiveFigures compute(const DecodedValues &values);

    // The highest cell and the lowest above 0 (0 when none reads above 0), in mV; a cell no reply carried
    // reads 0.
    struct CellRange
    {
        int minMv = 0;
        int maxMv = 0;
    };
    static CellRange cellRange(const DecodedValues &values);

    QString cellMax; // volts, "%.3f"
    QString cellMin; // "0" when no cell reads above 0, else volts "%.3f"
    QString cellDiff;
    int cellMaxMv = 0;
    int cellMinMv = 0; // 0 when no cell reads above 0
    int seriesCells = 0; // cells with a tag up to this are shown
    QString voltage;
    QString current;
    std::array<QString, Cells> cells;
    QString tempMin; // lowest of the four sensors
    QString tempDiff; // highest temperature (register 20) minus tempMin
    std::array<Indicator, AlarmIndicators> alarms {};
    std::array<Indicator, ProtectionIndicators> protections {};
    std::array<Indicator, FaultIndicators> faults {};
    VoltageMark voltageMark = VoltageMark::Keep;
    // The protection word reads "0": the cell and temperature fields return to the window colour.
    bool clearFieldMarks = false;

    // "%.3f" of a thousandth count, computed in integers.
    static QString thousandths(qint64 value);
};

// The reference check of the live fields: a reading inside reference ± tolerance (ends included) is normal.
class ReferenceCheck
{
public:
    ReferenceCheck(int cellReferenceMv, int cellToleranceMv, int tempReference, int tempTolerance);

    // A cell as the live page shows it (a cell no reply carried shows 0 and is checked as 0).
    bool cellInRange(qint64 mv) const;
    // A temperature in whole degrees; nullopt when no reply carried it (its field stays empty).
    std::optional<bool> tempInRange(const DecodedValues::Figure &celsius) const;

private:
    int m_cellReference;
    int m_cellTolerance;
    int m_tempReference;
    int m_tempTolerance;
};
