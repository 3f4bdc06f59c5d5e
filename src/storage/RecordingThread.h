#pragma once

#include "base/MessagePair.h"
#include "settings/DatabaseSettings.h"
#include "storage/HistoryRecorder.h"
#include "storage/TableLayout.h"

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <memory>
#include <vector>

class Database;

// The history recording in a thread of its own: the rows of the polls are journaled and committed there,
// on a connection of its own, so that neither a slow commit nor a server that takes seconds to refuse a
// connection ever holds up a poll. Calls return at once and run in order in that thread; the signals come
// from it. While only journaling is due there, a round's rows are appended to the journal by the calling
// thread itself and the recording thread takes them up later: a tick then wakes no other thread.
class RecordingThread : public QObject
{
    Q_OBJECT
public:
    // Opens the database the settings name (the local file or the server) in the thread, takes up the
    // journal an earlier run left and commits it.
    RecordingThread(const QString &programDir, const DatabaseSettings &settings, QObject *parent = nullptr);
    // finish(), if it was not called.
    ~RecordingThread() override;

    // Rows that wait in memory until the next journal or flush (or the recorder's own hold time).
    void queueRows(std::vector<QStringList> rows);
    // The end of one port's round: its rows, handed over together, into the journal.
    void journal(std::vector<QStringList> rows);
    // The end of a polling tick: its last rows, handed over with it, and those waiting into the journal, a
    // commit when due; flushed follows when `report` (a thread woken for nothing costs as much as the
    // flush itself).
    void flush(std::vector<QStringList> rows = {}, bool report = true);
    // Calls of journal() and flush() whose rows the calling thread journaled itself.
    qint64 directHandOvers() const { return m_directHandOvers; }
    void setFollowing(bool following);
    // Every row committed or in the journal, the database closed and the thread ended; waits for it.
    void finish();

    // As of the last call the thread has run (after finish(): the final state). Any thread.
    HistoryRecorder::Summary summary() const;

Q_SIGNALS:
    // The rows of every tick up to the one of this flush are journaled or committed.
    void flushed(const HistoryRecorder::Summary &summary);
    void rowRefused(const QString &error);
    void recordingFailed(const QString &error);
    void stateChanged(const HistoryRecorder::Summary &state, const QString &error);
    void noted(const Incident &incident);
    void rowAppended(TableLayout::Table table, qint64 id);

private:
    // Runs fn in the recording thread after every call before it.
    template<typename Fn> void post(Fn &&fn);
    // In the calling thread: into the journal at once when the recorder allows it, after every call posted
    // before has run (rows keep their order).
    bool journalDirectly(const std::vector<QByteArray> &rows, bool endsTick);
    // In the recording thread.
    void takeRows(const std::vector<QByteArray> &rows);
    void keepSummary();

    QThread m_thread;
    // Lives in the recording thread: the context of every call posted there.
    QObject m_context;
    // Made, used and destroyed in the recording thread only.
    std::unique_ptr<Database> m_database;
    std::unique_ptr<HistoryRecorder> m_recorder;
    // Also held across a direct hand-over, so that the rows it adds are never lost to a summary taken
    // at the same time.
    mutable QMutex m_summaryLock;
    HistoryRecorder::Summary m_summary;
    // Calls posted and not yet run through.
    std::atomic<int> m_posted { 0 };
    qint64 m_directHandOvers = 0;
    bool m_finished = false;
};
