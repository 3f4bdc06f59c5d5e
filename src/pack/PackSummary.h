#pragma once

#include "pack/DecodedValues.h"

#include <QList>
#include <QString>
#include <optional>

// One pack at a glance, worked out from its latest decoded values without any widget: what an overview
// row and the cell chart show.
struct PackSummary
{
    // Row colour, most serious first.
    enum class State { Normal, Alarm, Protection, Offline };

    QString voltage; // V, "%.3f"
    QString current; // A, "%.3f"
    QString soc;
    QString soh;
    int lowestCell = 0; // cell number 1..16, 0 when no cell reads above 0
    int highestCell = 0;
    int lowestMv = 0;
    int highestMv = 0;
    QString highestTemp;
    quint16 alarmWord = 0;
    quint16 protectionWord = 0;
    quint16 balancingWord = 0;
    // The cells shown: the series count when the pack tells it (15 or 16), else 16.
    QList<int> cellsMv;

    static PackSummary compute(const DecodedValues &values);

    int balancingCells() const;
    bool balancing(int cell) const { return cell >= 1 && cell <= 16 && ((balancingWord >> (cell - 1)) & 1u); }
    QString cellDiff() const; // V, "%.3f"; empty without cells
    // Offline wins, then a protection, then an alarm.
    State state(bool online) const;
    // Set bits by their short names (the live page's indicator captions), joined by ", ".
    static QString bitNames(quint16 word, const QStringList &names);
};
