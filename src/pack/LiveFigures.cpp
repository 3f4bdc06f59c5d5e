/*
 * Turns the decoded values of one poll into live page texts, indicator states and colour marks,
 * and checks single readings against a reference band. The result is filled from top to bottom,
 * with the cell extremes taken from cellRange. An unread figure mostly counts as 0; the last test
 * on the protection word and tempInRange keep it apart from a real 0. Nothing is kept between
 * calls.
 */
#include "pack/LiveFigures.h"

#include "pack/RegisterMap.h"

#include <limits>

QString LiveFigures::thousandths(qint64 value)
{
    return RegisterMap::scaledText(value, 3);
}

LiveFigures::CellRange LiveFigures::cellRange(const DecodedValues &values)
{
    int highest = 0;
    // Starts above the 65535 a 16-bit register can hold, so the first non-zero cell replaces it.
    int lowest = 100000;
    bool anyAboveZero = false;
    for (int cell = 1; cell <= Cells; ++cell) {
        // A cell that was not read counts as one that reads 0.
        const int mv = int(values.cellMv(cell).value_or(0));
        highest = qMax(highest, mv);
        // Zeros stay out of the minimum: 3300, 0 and 3250 give 3250 to 3300.
        if (mv != 0) {
            lowest = qMin(lowest, mv);
            anyAboveZero = true;
        }
    }
    return { anyAboveZero ? lowest : 0, highest };
}

LiveFigures LiveFigures::compute(const DecodedValues &values)
{
    LiveFigures f;

    for (int cell = 1; cell <= Cells; ++cell)
        f.cells[std::size_t(cell) - 1] = thousandths(values.cellMv(cell).value_or(0));
    const CellRange range = cellRange(values);
    f.cellMaxMv = range.maxMv;
    f.cellMinMv = range.minMv;
    f.cellMax = thousandths(range.maxMv);
    f.cellMin = range.minMv != 0 ? thousandths(range.minMv) : QStringLiteral("0");
    f.cellDiff = thousandths(range.maxMv - range.minMv);

    f.seriesCells = int(values.seriesCells().value_or(0));
    f.voltage = thousandths(values.voltageMv().value_or(0));
    f.current = thousandths(values.currentMa().value_or(0));

    const auto wordOf = [](const DecodedValues::Figure &word) { return quint32(word.value_or(0)); };
    const quint32 alarm = wordOf(values.alarmWord());
    const quint32 protection = wordOf(values.protectionWord());
    const quint32 fault = wordOf(values.faultWord());
    // The bit number can serve as the index because the alarm and protection tables use bits 0 to
    // 13 without a gap.
    for (const RegisterMap::BitField &bit : RegisterMap::AlarmBits)
        f.alarms[std::size_t(bit.bit)] = (alarm >> bit.bit) & 1u ? Indicator::Alarm : Indicator::Normal;
    for (const RegisterMap::BitField &bit : RegisterMap::ProtectionBits)
        f.protections[std::size_t(bit.bit)]
            = (protection >> bit.bit) & 1u ? Indicator::Fault : Indicator::Normal;
    // The fault bits have a gap (0, 1, 2, 4), so the table position is the index: bit 4 lands in
    // faults[3].
    for (std::size_t i = 0; i < RegisterMap::FaultBits.size(); ++i) {
        const int b = RegisterMap::FaultBits[i].bit;
        f.faults[i] = (fault >> b) & 1u ? Indicator::Fault : Indicator::Normal;
    }
    constexpr quint32 PackVoltageBits = 0b101; // whole-pack over- and undervoltage
    // Order matters, as a later step overrides an earlier one. Yellow remains only when the
    // protection word was not read, or is non-zero with bits 0 and 2 clear.
    if (alarm & PackVoltageBits)
        f.voltageMark = VoltageMark::Yellow;
    if (protection & PackVoltageBits)
        f.voltageMark = VoltageMark::Red;
    // An unread word does not equal 0, so then the marks keep their state.
    if (values.protectionWord() == 0) {
        f.voltageMark = VoltageMark::Window;
        f.clearFieldMarks = true;
    }

    int coldest = std::numeric_limits<int>::max();
    // An unread sensor takes part as 0.
    for (int sensor = 1; sensor <= 4; ++sensor)
        coldest = qMin(coldest, int(values.sensorTemp(sensor).value_or(0)));
    f.tempMin = QString::number(coldest);
    f.tempDiff = QString::number(values.highestTemp().value_or(0) - coldest);
    return f;
}

ReferenceCheck::ReferenceCheck(int cellReferenceMv, int cellToleranceMv, int tempReference, int tempTolerance)
    : m_cellReference(cellReferenceMv)
    , m_cellTolerance(cellToleranceMv)
    , m_tempReference(tempReference)
    , m_tempTolerance(tempTolerance)
{
}

bool ReferenceCheck::cellInRange(qint64 mv) const
{
    // With 3300 and a tolerance of 50, 3250 and 3350 pass and 3351 does not.
    return mv >= m_cellReference - m_cellTolerance && mv <= m_cellReference + m_cellTolerance;
}

std::optional<bool> ReferenceCheck::tempInRange(const DecodedValues::Figure &celsius) const
{
    if (!celsius)
        return std::nullopt;
    return *celsius >= m_tempReference - m_tempTolerance && *celsius <= m_tempReference + m_tempTolerance;
}
