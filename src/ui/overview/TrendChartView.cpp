/*
 * Draws bucketed history as up to three lines over one time axis: a pair or a single quantity
 * against the left axis, and an optional second quantity against the right. Zooming or scrolling
 * changes the time axis, and once that has been still for a moment viewChanged() reports the new
 * range, so that a listener can fetch finer buckets and hand them back through showBuckets() and
 * showSecond(). Ranges set through setTimeRange() are not reported, which keeps that exchange from
 * feeding itself.
 */
#include "ui/overview/TrendChartView.h"

#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScopedValueRollback>
#include <QValueAxis>
#include <QWheelEvent>

namespace {

// Wall-clock seconds as the time axis counts them (milliseconds of local time).
qreal axisMs(qint64 secs)
{
    return qreal(TrendQuery::wallClock(secs).toMSecsSinceEpoch());
}

// The way back from axisMs(), so ranges read off the axis are again in the seconds the queries
// use.
qint64 secsOfAxis(const QDateTime &time)
{
    return TrendQuery::secs(time);
}

// Each bucket's lowest and highest value at its middle time, so a spike inside a pixel column still shows.
QList<QPointF> envelopeOf(const TrendQuery::Result &result, TrendQuery::Quantity quantity)
{
    QList<QPointF> points;
    // Two points per bucket at most.
    points.reserve(2 * result.buckets.size());
    for (const TrendQuery::Bucket &bucket : result.buckets) {
        const auto &low = bucket.min[std::size_t(quantity)];
        const auto &high = bucket.max[std::size_t(quantity)];
        // A bucket without this quantity adds no point, so the line runs straight across the gap.
        if (!low || !high)
            continue;
        // A bucket from second 100 to 160 is drawn at 130. Both its points share this x, which
        // makes a vertical stroke from lowest to highest; equal values need only one point.
        const qreal x = axisMs((bucket.firstSecs + bucket.lastSecs) / 2);
        points.append({ x, *low });
        if (*high != *low)
            points.append({ x, *high });
    }
    return points;
}

} // namespace

TrendChartView::TrendChartView(QWidget *parent)
    : QChartView(parent)
{
    setObjectName(QStringLiteral("TrendChart"));
    setRenderHint(QPainter::Antialiasing);
    // Dragging selects a span of time only.
    setRubberBand(QChartView::HorizontalRubberBand);
    // Lets a click give the chart the keyboard, without which keyPressEvent() would not be
    // reached.
    setFocusPolicy(Qt::StrongFocus);
    auto *chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    m_low = new QLineSeries(chart);
    m_high = new QLineSeries(chart);
    m_high->setColor(QColor(200, 0, 0));
    m_low->setColor(QColor(0, 90, 200));
    m_time = new QDateTimeAxis(chart);
    m_time->setFormat(QStringLiteral("MM-dd hh:mm"));
    m_time->setTickCount(7);
    m_values = new QValueAxis(chart);
    chart->addAxis(m_time, Qt::AlignBottom);
    chart->addAxis(m_values, Qt::AlignLeft);
    for (QLineSeries *series : { m_low, m_high }) {
        chart->addSeries(series);
        series->attachAxis(m_time);
        series->attachAxis(m_values);
        // Thousands of points per line: no per-point work beyond the polyline.
        series->setUseOpenGL(false);
    }
    // The second quantity has an axis of its own, as its unit and size may have nothing in common
    // with the first. It stays hidden until showSecond() is given a quantity.
    m_second = new QLineSeries(chart);
    m_second->setColor(QColor(0, 150, 60));
    m_secondValues = new QValueAxis(chart);
    m_secondValues->setLinePenColor(m_second->color());
    chart->addAxis(m_secondValues, Qt::AlignRight);
    chart->addSeries(m_second);
    m_second->attachAxis(m_time);
    m_second->attachAxis(m_secondValues);
    m_second->setVisible(false);
    m_secondValues->setVisible(false);
    // The legend has a marker for a series only once the chart holds that series, so this must
    // follow addSeries().
    chart->legend()->markers(m_second).value(0)->setVisible(false);
    setChart(chart);
    m_settle.setSingleShot(true);
    m_settle.setInterval(200);
    // start() on a running timer begins its 200 ms anew, so a burst of wheel steps ends in a
    // single viewChanged().
    connect(&m_settle, &QTimer::timeout, this, [this] {
        const auto [from, to] = timeRange();
        Q_EMIT viewChanged(from, to);
    });
    connect(m_time, &QDateTimeAxis::rangeChanged, this, [this] {
        if (!m_settingRange)
            m_settle.start();
    });
}

void TrendChartView::setTimeRange(qint64 fromSecs, qint64 toSecs)
{
    // The axis signals its change within setRange(), while the flag is set; the guard restores the
    // flag on the way out.
    const QScopedValueRollback guard(m_settingRange, true);
    // At least one second wide, so that equal ends do not make an empty axis.
    m_time->setRange(TrendQuery::wallClock(fromSecs), TrendQuery::wallClock(qMax(toSecs, fromSecs + 1)));
    // Beyond two days the labels show dates alone; exactly two days still shows the time.
    m_time->setFormat(toSecs - fromSecs > 2 * 86400 ? QStringLiteral("yyyy-MM-dd")
                                                    : QStringLiteral("MM-dd hh:mm"));
}

std::pair<qint64, qint64> TrendChartView::timeRange() const
{
    return { secsOfAxis(m_time->min()), secsOfAxis(m_time->max()) };
}

int TrendChartView::bucketsWanted() const
{
    const qreal width = chart()->plotArea().width();
    // One bucket for every two pixels: a plot 900 wide asks for 450. Before the first layout the
    // width is 0 and 800 is assumed, giving 400.
    return qBound(50, int(width > 0 ? width : 800) / 2, 2000);
}

qsizetype TrendChartView::pointsDrawn() const
{
    return (m_low->isVisible() ? m_low->count() : 0) + (m_high->isVisible() ? m_high->count() : 0)
        + (m_second->isVisible() ? m_second->count() : 0);
}

void TrendChartView::showBuckets(const TrendQuery::Result &result, TrendQuery::Quantity quantity,
                                 const QString &title)
{
    const bool cells = quantity == TrendQuery::LowestCell || quantity == TrendQuery::HighestCell;
    const auto envelope = [&result](TrendQuery::Quantity q) { return envelopeOf(result, q); };
    // Either cell quantity brings up both lines, lowest and highest together.
    if (cells) {
        m_low->replace(envelope(TrendQuery::LowestCell));
        m_high->replace(envelope(TrendQuery::HighestCell));
        m_low->setName(QStringLiteral("Min Cell V"));
        m_high->setName(QStringLiteral("Max Cell V"));
    } else {
        m_low->replace(envelope(quantity));
        // Emptied and not just hidden, because fitValueAxis() looks at the points of both lines
        // whether they show or not.
        m_high->clear();
        m_low->setName(title);
    }
    m_high->setVisible(cells);
    chart()->legend()->markers(m_high).value(0)->setVisible(cells);
    chart()->setTitle(title);
    fitValueAxis();
}

void TrendChartView::showSecond(const TrendQuery::Result &result,
                                std::optional<TrendQuery::Quantity> quantity, const QString &name)
{
    // No quantity empties and hides the line together with its axis and legend entry.
    m_second->replace(quantity ? envelopeOf(result, *quantity) : QList<QPointF>());
    m_second->setName(name);
    m_second->setVisible(quantity.has_value());
    m_secondValues->setVisible(quantity.has_value());
    chart()->legend()->markers(m_second).value(0)->setVisible(quantity.has_value());
    fitAxis(m_secondValues, { m_second });
}

void TrendChartView::fitValueAxis()
{
    fitAxis(m_values, { m_low, m_high });
}

// The first point seeds both limits, since starting from 0 would pull the axis down to zero.
// Values from 50 to 54 get a margin of 0.2 and span 49.8 to 54.2 before rounding to even ticks. A
// flat line at 3.3 still gets 0.01 either way, so the range is never empty.
void TrendChartView::fitAxis(QValueAxis *axis, const QList<QLineSeries *> &lines)
{
    bool any = false;
    qreal low = 0;
    qreal high = 0;
    for (QLineSeries *series : lines) {
        for (const QPointF &p : series->points()) {
            low = any ? qMin(low, p.y()) : p.y();
            high = any ? qMax(high, p.y()) : p.y();
            any = true;
        }
    }
    if (!any) {
        axis->setRange(0, 1);
        return;
    }
    const qreal margin = qMax<qreal>((high - low) * 0.05, 0.01);
    axis->setRange(low - margin, high + margin);
    axis->applyNiceNumbers();
}

bool TrendChartView::saveImage(const QString &path)
{
    return grab().save(path, "PNG");
}

void TrendChartView::wheelEvent(QWheelEvent *event)
{
    // One notch of a usual wheel is 120; smaller turns come to 0 steps and do nothing. Only the
    // direction counts below, not the number of steps.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0)
        return;
    // Around the time under the cursor.
    const QRectF area = chart()->plotArea();
    // The cursor's place across the plot, from 0 at the left edge to 1 at the right, and held
    // there when it is over the margins.
    const qreal at = qBound<qreal>(0, (event->position().x() - area.left()) / area.width(), 1);
    const auto [from, to] = timeRange();
    const qreal factor = steps > 0 ? 0.8 : 1.25;
    const qreal span = qMax<qreal>(60, (to - from) * factor);
    const qint64 pivot = from + qint64((to - from) * at);
    // The time under the cursor keeps its place. With 0 to 1000 s shown and the cursor at a
    // quarter, zooming in gives a span of 800 around 250, so 50 to 850. The span does not go below
    // 60 s.
    m_time->setRange(TrendQuery::wallClock(pivot - qint64(span * at)),
                     TrendQuery::wallClock(pivot + qint64(span * (1 - at))));
    event->accept();
}

void TrendChartView::mousePressEvent(QMouseEvent *event)
{
    // A plain left press goes on to the base class, which needs it for the rubber band.
    if (event->button() == Qt::MiddleButton
        || (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier))) {
        m_panning = true;
        m_panFrom = event->position();
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void TrendChartView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_panning) {
        const QPointF delta = event->position() - m_panFrom;
        // Moved along each time, so that every event scrolls only by the distance since the last
        // one. The sign is turned so that the curve follows the hand: dragging right brings
        // earlier times.
        m_panFrom = event->position();
        chart()->scroll(-delta.x(), 0);
        event->accept();
        return;
    }
    QChartView::mouseMoveEvent(event);
}

void TrendChartView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class never saw the press that began the pan, so the release is kept from it too.
    if (m_panning) {
        m_panning = false;
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

void TrendChartView::keyPressEvent(QKeyEvent *event)
{
    const qreal step = chart()->plotArea().width() / 10;
    switch (event->key()) {
    case Qt::Key_Left:
        chart()->scroll(-step, 0);
        break;
    case Qt::Key_Right:
        chart()->scroll(step, 0);
        break;
    case Qt::Key_Plus:
        // Unlike the wheel, zoom() works around the middle of the plot and scales the value axes
        // as well. The two factors are inverse, so plus and then minus leads back to the same
        // view.
        chart()->zoom(1.25);
        break;
    case Qt::Key_Minus:
        chart()->zoom(0.8);
        break;
    default:
        QChartView::keyPressEvent(event);
    }
}
