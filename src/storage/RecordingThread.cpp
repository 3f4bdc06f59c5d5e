#include "storage/RecordingThread.h"

#include "storage/Database.h"

#include <QMutexLocker>

RecordingThread::RecordingThread(const QString &programDir, const DatabaseSettings &settings, QObject *parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("recording"));
    m_context.moveToThread(&m_thread);
    m_thread.start();
    post([this, programDir, settings] {
        m_database = std::make_unique<Database>();
        m_database->openConfigured(programDir, settings);
        // Emitted from here straight to the receivers: a relay through this object's own thread would lose
        // what the final commit says once it is destroyed.
        connect(m_database.get(), &Database::rowAppended, &m_context,
                [this](TableLayout::Table table, qint64 id) { Q_EMIT rowAppended(table, id); });
        m_recorder = std::make_unique<HistoryRecorder>(*m_database);
        HistoryRecorder *recorder = m_recorder.get();
        connect(recorder, &HistoryRecorder::rowRefused, &m_context,
                [this](const QString &error) { Q_EMIT rowRefused(error); });
        connect(recorder, &HistoryRecorder::recordingFailed, &m_context,
                [this](const QString &error) { Q_EMIT recordingFailed(error); });
        connect(recorder, &HistoryRecorder::noted, &m_context,
                [this](const Incident &incident) { Q_EMIT noted(incident); });
        connect(recorder, &HistoryRecorder::stateChanged, &m_context, [this, recorder] {
            keepSummary();
            Q_EMIT stateChanged(recorder->summary(), recorder->lastError());
        });
        recorder->setSpoolBytes(qint64(settings.spoolMegabytes) * 1024 * 1024);
        // Rows a killed run left in the journal go in now; a database that did not open shows at once.
        recorder->commit();
    });
}

RecordingThread::~RecordingThread()
{
    finish();
}

template<typename Fn> void RecordingThread::post(Fn &&fn)
{
    ++m_posted;
    QMetaObject::invokeMethod(
        &m_context,
        [this, fn = std::forward<Fn>(fn)]() mutable {
            fn();
            if (m_recorder)
                keepSummary();
            m_posted.fetch_sub(1, std::memory_order_release);
        },
        Qt::QueuedConnection);
}

void RecordingThread::keepSummary()
{
    QMutexLocker lock(&m_summaryLock);
    m_summary = m_recorder->summary();
}

bool RecordingThread::journalDirectly(const std::vector<QByteArray> &rows, bool endsTick)
{
    // Every call posted before has run: the recorder is made, its queue holds every row handed over
    // before these.
    if (m_finished || m_posted.load(std::memory_order_acquire) != 0)
        return false;
    QMutexLocker lock(&m_summaryLock);
    if (!m_recorder->journalDirectly(rows, endsTick))
        return false;
    m_summary.journaled += qsizetype(rows.size());
    ++m_directHandOvers;
    return true;
}

namespace {

std::vector<QByteArray> packed(const std::vector<QStringList> &rows)
{
    std::vector<QByteArray> out;
    out.reserve(rows.size());
    for (const QStringList &row : rows)
        out.push_back(RowJournal::pack(row));
    return out;
}

} // namespace

HistoryRecorder::Summary RecordingThread::summary() const
{
    QMutexLocker lock(&m_summaryLock);
    return m_summary;
}

void RecordingThread::queueRows(std::vector<QStringList> rows)
{
    post([this, rows = packed(rows)] { takeRows(rows); });
}

void RecordingThread::takeRows(const std::vector<QByteArray> &rows)
{
    for (const QByteArray &row : rows)
        m_recorder->queuePackedRow(row);
}

// Each hand-over the usual way is one posted call: one wake-up of this thread.
void RecordingThread::journal(std::vector<QStringList> rows)
{
    std::vector<QByteArray> rowsPacked = packed(rows);
    if (journalDirectly(rowsPacked, false))
        return;
    post([this, rows = std::move(rowsPacked)] {
        takeRows(rows);
        m_recorder->journal();
    });
}

void RecordingThread::flush(std::vector<QStringList> rows, bool report)
{
    std::vector<QByteArray> rowsPacked = packed(rows);
    if (journalDirectly(rowsPacked, true)) {
        // Told after the caller's present work, as a flush of the recording thread would be.
        if (report)
            QMetaObject::invokeMethod(
                this, [this, rows = summary()] { Q_EMIT flushed(rows); }, Qt::QueuedConnection);
        return;
    }
    post([this, rows = std::move(rowsPacked), report] {
        takeRows(rows);
        m_recorder->flush();
        // Told while the calling thread still hands over through here: this report is on its way before that
        // of any tick it journals itself afterwards, and counts no row of such a tick.
        if (report)
            Q_EMIT flushed(m_recorder->summary());
    });
}

void RecordingThread::setFollowing(bool following)
{
    post([this, following] { m_recorder->setFollowing(following); });
}

void RecordingThread::finish()
{
    // The destructor comes here again after an explicit finish().
    if (m_finished)
        return;
    m_finished = true;
    post([this] {
        m_recorder->flush();
        m_recorder->commit();
        // Kept here because post() finds no recorder after this call. The recorder goes before the
        // database it was built on.
        keepSummary();
        m_recorder.reset();
        m_database.reset();
        m_thread.quit();
    });
    // The quit is queued behind the earlier calls, so this waits for their work as well.
    m_thread.wait();
}
