#pragma once

#include "pack/PackSummary.h"

#include <QChartView>
#include <optional>

class QBarCategoryAxis;
class QBarSet;
class QLineSeries;
class QStackedBarSeries;
class QValueAxis;

// The cells of the pack the live page shows, one bar each: the lowest and the highest in colours of their
// own, balancing cells in another and starred, the balancing start voltage as a line when it is known.
// Each poll changes the bars in place, so the chart does not flicker.
class CellChart : public QChartView
{
    Q_OBJECT
public:
    // Bars stack one set per mark: a cell's value sits in exactly one of them.
    enum Mark { Normal, Balancing, Lowest, Highest, MarkCount };

    explicit CellChart(QWidget *parent = nullptr);

    void showPack(const QString &title, const PackSummary &summary);
    void setBalancingStart(std::optional<double> volts);
    void clear();
    // The legend's names: cell, balancing, lowest, highest, balancing start.
    void setNames(const QStringList &names);

    QBarSet *set(Mark mark) const { return m_sets[mark]; }
    QLineSeries *balancingLine() const { return m_line; }
    QBarCategoryAxis *cellAxis() const { return m_cells; }
    QValueAxis *voltAxis() const { return m_volts; }

private:
    void fitVoltAxis();

    QStackedBarSeries *m_bars = nullptr;
    QBarSet *m_sets[MarkCount] = {};
    QLineSeries *m_line = nullptr;
    QBarCategoryAxis *m_cells = nullptr;
    QValueAxis *m_volts = nullptr;
    std::optional<double> m_balancingStart;
    double m_lowest = 0;
    double m_highest = 0;
};
