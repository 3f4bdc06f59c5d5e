/*
 * Condenses the decoded values of one pack into texts, flag words and cell readings. compute fills
 * the summary once, and the other methods work from the stored fields. Whether the pack is online
 * is not stored but passed to state by the caller.
 */
#include "pack/PackSummary.h"

#include "pack/LiveFigures.h"

#include <bit>

PackSummary PackSummary::compute(const DecodedValues &values)
{
    // A figure no reply carried counts as 0 here.
    const auto number = [](const DecodedValues::Figure &figure) { return int(figure.value_or(0)); };
    PackSummary summary;
    summary.voltage = LiveFigures::thousandths(number(values.voltageMv()));
    summary.current = LiveFigures::thousandths(number(values.currentMa()));
    summary.soc = DecodedValues::decimal(values.soc());
    summary.soh = DecodedValues::decimal(values.soh());
    summary.highestTemp = DecodedValues::decimal(values.highestTemp());
    summary.alarmWord = quint16(number(values.alarmWord()));
    summary.protectionWord = quint16(number(values.protectionWord()));
    summary.balancingWord = quint16(number(values.balancingWord()));
    const int series = number(values.seriesCells());
    // An unread count arrives as 0 and falls back to 16, as does one above 16, so the loop stays
    // within the cell numbers.
    const int cells = series >= 1 && series <= 16 ? series : 16;
    for (int cell = 1; cell <= cells; ++cell) {
        const int mv = number(values.cellMv(cell));
        // Cell number 0 means none found yet. The strict comparison keeps the first of equal
        // cells: 3300 and 3300 make cell 1 both lowest and highest.
        summary.cellsMv.append(mv);
        // A cell reading 0 is not measured, never the lowest.
        if (mv > 0 && (summary.lowestCell == 0 || mv < summary.lowestMv)) {
            summary.lowestCell = cell;
            summary.lowestMv = mv;
        }
        if (mv > 0 && (summary.highestCell == 0 || mv > summary.highestMv)) {
            summary.highestCell = cell;
            summary.highestMv = mv;
        }
    }
    return summary;
}

int PackSummary::balancingCells() const
{
    return std::popcount(balancingWord);
}

QString PackSummary::cellDiff() const
{
    // Both extremes are set by the same first cell above 0, so testing one covers the other.
    return lowestCell == 0 ? QString() : LiveFigures::thousandths(highestMv - lowestMv);
}

PackSummary::State PackSummary::state(bool online) const
{
    if (!online)
        return State::Offline;
    if (protectionWord != 0)
        return State::Protection;
    if (alarmWord != 0)
        return State::Alarm;
    return State::Normal;
}

QString PackSummary::bitNames(quint16 word, const QStringList &names)
{
    QStringList set;
    for (int bit = 0; bit < 16; ++bit) {
        // A missing or empty name falls back to the bit number: 0x8001 with 14 names gives the
        // first name and "bit 15".
        if ((word >> bit) & 1u)
            set << (bit < names.size() && !names.at(bit).isEmpty() ? names.at(bit)
                                                                   : QStringLiteral("bit %1").arg(bit));
    }
    return set.join(QStringLiteral(", "));
}
