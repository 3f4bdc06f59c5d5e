#pragma once

#include "storage/TrendQuery.h"

#include <QChartView>
#include <QTimer>

class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

// One quantity of a trend over time, drawn from reduced buckets: each bucket gives its lowest and its
// highest value at the bucket's time, so a spike inside a pixel column still shows. Zoom: drag a band,
// or the wheel at the cursor; pan: drag with the middle button or Ctrl, or the arrow keys; right click
// zooms out. A changed view asks for its range again (viewChanged), so zooming in shows finer detail.
class TrendChartView : public QChartView
{
    Q_OBJECT
public:
    explicit TrendChartView(QWidget *parent = nullptr);

    // Draws the buckets of one quantity (two series for the lowest and highest cell).
    void showBuckets(const TrendQuery::Result &result, TrendQuery::Quantity quantity, const QString &title);
    // A second quantity beside the first, on an axis of its own at the right; none hides it.
    void showSecond(const TrendQuery::Result &result, std::optional<TrendQuery::Quantity> quantity,
                    const QString &name);
    // Sets the time axis to the range asked for (the whole range of a new request).
    void setTimeRange(qint64 fromSecs, qint64 toSecs);
    std::pair<qint64, qint64> timeRange() const;
    // Buckets to ask for: one per two pixel columns of the plot.
    int bucketsWanted() const;
    qsizetype pointsDrawn() const;
    QList<QLineSeries *> series() const { return { m_low, m_high, m_second }; }
    bool saveImage(const QString &path);

Q_SIGNALS:
    void viewChanged(qint64 fromSecs, qint64 toSecs);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fitValueAxis();
    static void fitAxis(QValueAxis *axis, const QList<QLineSeries *> &series);

    QLineSeries *m_low = nullptr;
    QLineSeries *m_high = nullptr;
    QDateTimeAxis *m_time = nullptr;
    QValueAxis *m_values = nullptr;
    QLineSeries *m_second = nullptr;
    QValueAxis *m_secondValues = nullptr;
    QTimer m_settle;
    bool m_settingRange = false;
    bool m_panning = false;
    QPointF m_panFrom;
};
