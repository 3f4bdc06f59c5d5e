#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QTimer>

// Counts the rows of a long history written before the trend summary into it, a short step at a time
// beside the recording on the same connection, so that neither the file nor the thread is held for long.
// Trends read the rows themselves until it has finished.
class TrendSummaryFill : public QObject
{
    Q_OBJECT
public:
    explicit TrendSummaryFill(const QSqlDatabase &db, QObject *parent = nullptr);

    // Steps until every row is counted; finished() at once when nothing is left.
    void start();
    bool isRunning() const { return m_timer.isActive(); }

Q_SIGNALS:
    void finished();
    // A step failed (told once until a step succeeds); the next is tried later.
    void failed(const QString &error);

private:
    void step();

    QSqlDatabase m_db;
    QTimer m_timer { this };
    qint64 m_rows = 2000; // per step, adapted to the time a step takes
    bool m_told = false;
};
