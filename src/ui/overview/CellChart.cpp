/*
 * Draws a pack's cell voltages as bars coloured by mark, with a dashed line at the balancing start
 * voltage. showPack turns the millivolt readings into bars, labels and the lowest and highest
 * voltage, from which fitVoltAxis derives the axis range. The balancing start is kept across clear
 * and showPack, and the line is placed again for each pack shown.
 */
#include "ui/overview/CellChart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QLineSeries>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <cmath>

CellChart::CellChart(QWidget *parent)
    : QChartView(parent)
{
    setObjectName(QStringLiteral("CellChart"));
    setRenderHint(QPainter::Antialiasing);
    auto *chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    m_bars = new QStackedBarSeries(chart);
    // Both arrays are indexed by Mark, as showPack picks the set to fill by that value.
    const char *const names[MarkCount] = { "Cell", "Balancing *", "Lowest", "Highest" };
    const QColor colours[MarkCount]
        = { QColor(70, 130, 180), QColor(255, 165, 0), QColor(0, 160, 0), QColor(200, 0, 0) };
    for (int mark = 0; mark < MarkCount; ++mark) {
        m_sets[mark] = new QBarSet(QString::fromLatin1(names[mark]), m_bars);
        m_sets[mark]->setColor(colours[mark]);
        m_sets[mark]->setBorderColor(colours[mark]);
        m_bars->append(m_sets[mark]);
    }
    m_bars->setBarWidth(0.8);
    chart->addSeries(m_bars);
    m_line = new QLineSeries(chart);
    m_line->setName(QStringLiteral("Balancing start"));
    m_line->setPen(QPen(QColor(255, 165, 0), 2, Qt::DashLine));
    chart->addSeries(m_line);
    m_cells = new QBarCategoryAxis(chart);
    m_volts = new QValueAxis(chart);
    m_volts->setLabelFormat(QStringLiteral("%.3f"));
    chart->addAxis(m_cells, Qt::AlignBottom);
    chart->addAxis(m_volts, Qt::AlignLeft);
    for (QAbstractSeries *series :
         { static_cast<QAbstractSeries *>(m_bars), static_cast<QAbstractSeries *>(m_line) }) {
        series->attachAxis(m_cells);
        series->attachAxis(m_volts);
    }
    setChart(chart);
    clear();
}

void CellChart::setNames(const QStringList &names)
{
    // Names come in the order of the marks, followed by the line's name; a shorter list leaves the
    // remaining names as they are.
    for (int mark = 0; mark < MarkCount && mark < names.size(); ++mark)
        m_sets[mark]->setLabel(names.at(mark));
    if (names.size() > MarkCount)
        m_line->setName(names.at(MarkCount));
}

void CellChart::clear()
{
    for (QBarSet *set : m_sets)
        set->remove(0, set->count());
    m_cells->clear();
    m_line->clear();
    m_line->setVisible(false);
    chart()->setTitle({});
    m_lowest = m_highest = 0;
    m_volts->setRange(0, 4);
}

void CellChart::showPack(const QString &title, const PackSummary &summary)
{
    const int cells = int(summary.cellsMv.size());
    // After clear the count is 0, so the sets are refilled here before at(i) and replace(i) below
    // rely on their entries.
    if (m_cells->count() != cells) {
        // Only when the number of cells changes (another pack): otherwise the bars change in place.
        QStringList categories;
        for (int cell = 1; cell <= cells; ++cell)
            categories << QString::number(cell);
        m_cells->setCategories(categories);
        for (QBarSet *set : m_sets) {
            set->remove(0, set->count());
            set->append(QList<qreal>(cells, 0.0));
        }
    }
    QStringList labels;
    double lowest = 0;
    double highest = 0;
    for (int i = 0; i < cells; ++i) {
        const int cell = i + 1;
        const double volts = summary.cellsMv.at(i) / 1000.0;
        Mark mark = Normal;
        // Lowest wins over highest, and both win over balancing; a balancing cell that is also the
        // lowest still shows its asterisk in the label.
        if (cell == summary.lowestCell)
            mark = Lowest;
        else if (cell == summary.highestCell)
            mark = Highest;
        else if (summary.balancing(cell))
            mark = Balancing;
        // Only the set of the cell's mark gets the voltage and the others get 0, so the stack is
        // as high as that one value and has a single colour.
        for (int m = 0; m < MarkCount; ++m) {
            const qreal value = m == mark ? volts : 0.0;
            if (m_sets[m]->at(i) != value)
                m_sets[m]->replace(i, value);
        }
        labels << (summary.balancing(cell) ? QStringLiteral("%1*").arg(cell) : QString::number(cell));
        // Cells reading 0 are left out, otherwise they would pull the axis down to zero; lowest ==
        // 0 means no reading so far.
        if (volts > 0) {
            lowest = lowest == 0 ? volts : qMin(lowest, volts);
            highest = qMax(highest, volts);
        }
    }
    if (labels != m_cells->categories())
        m_cells->setCategories(labels);
    chart()->setTitle(title);
    m_lowest = lowest;
    m_highest = highest;
    // Needed even though the next call may fit again: without a balancing start that call returns
    // before it reaches the axis.
    fitVoltAxis();
    setBalancingStart(m_balancingStart);
}

void CellChart::setBalancingStart(std::optional<double> volts)
{
    m_balancingStart = volts;
    const int cells = m_cells->count();
    if (!volts || cells == 0) {
        m_line->setVisible(false);
        return;
    }
    // Categories are centred on 0, 1, 2 and so on, so half a step more at each end spans the full
    // width: 16 cells give -0.5 to 15.5.
    const QList<QPointF> points { { -0.5, *volts }, { cells - 0.5, *volts } };
    if (m_line->points() != points)
        m_line->replace(points);
    // Must come before the fit, which takes in the balancing start only while the line is visible.
    m_line->setVisible(true);
    fitVoltAxis();
}

void CellChart::fitVoltAxis()
{
    // In steps of 0.1 V around what is shown, so small changes keep the axis still.
    double low = m_lowest;
    double high = m_highest;
    if (m_balancingStart && m_line->isVisible()) {
        low = low == 0 ? *m_balancingStart : qMin(low, *m_balancingStart);
        high = qMax(high, *m_balancingStart);
    }
    if (high <= 0)
        return;
    // The extra 1 leaves at least 0.1 V of room on each side: 3.312 V and 3.345 V give an axis
    // from 3.2 to 3.5.
    const double from = std::floor(low * 10 - 1) / 10;
    const double to = std::ceil(high * 10 + 1) / 10;
    if (m_volts->min() != from || m_volts->max() != to)
        m_volts->setRange(qMax(0.0, from), to);
}
