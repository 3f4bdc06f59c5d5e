#include "storage/TrendSummaryFill.h"

#include "storage/TrendSummary.h"

#include <QElapsedTimer>

namespace {

// A step should hold the file about this long, and the thread rests at least as long after it.
constexpr qint64 StepMs = 40;
constexpr qint64 MostRowsPerStep = 50000;
constexpr int RetryMs = 10000;

} // namespace

TrendSummaryFill::TrendSummaryFill(const QSqlDatabase &db, QObject *parent)
    : QObject(parent)
    , m_db(db)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TrendSummaryFill::step);
}

void TrendSummaryFill::start()
{
    m_timer.start(0);
}

void TrendSummaryFill::step()
{
    QElapsedTimer clock;
    clock.start();
    const TrendSummary::FillStep result = TrendSummary::fill(m_db, m_rows);
    const qint64 ms = clock.elapsed();
    if (!result.error.isEmpty()) {
        // The file may be busy or the disk full for a while: try again later, and say it once.
        if (!m_told)
            Q_EMIT failed(result.error);
        m_told = true;
        m_timer.start(RetryMs);
        return;
    }
    m_told = false;
    if (result.done) {
        Q_EMIT finished();
        return;
    }
    m_rows = qBound<qint64>(100, m_rows * StepMs / qMax<qint64>(ms, 1), MostRowsPerStep);
    m_timer.start(int(qMax(ms, StepMs)));
}
