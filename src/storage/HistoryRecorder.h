#pragma once

#include "base/Incident.h"
#include "base/MessagePair.h"
#include "storage/RowJournal.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <span>
#include <vector>

class Database;
class Language;
class ReplyDecoder;

// One WorkTable row for every answered live poll, whichever pack it came from.
//
// Rows wait in memory until flush(), which the polling cycle calls at the end of each tick. A flush
// appends the tick's rows to the row journal beside the database (a killed process loses at most the
// tick in progress) and commits everything waiting to the database every FlushesPerCommit ticks, or
// CommitMs after the first waiting row: a commit costs a dozen pages or more whatever its size, since
// every pack's row lands on its own page of the address index, so one commit a minute instead of one
// a tick divides the bytes written per row several times. While the history page is followed, and
// when no journal can be written, every flush commits.
//
// The journal is written from the first tick, whether or not the database could be opened: while the
// database cannot take rows they wait there (and in memory), bounded by the spool size, oldest dropped
// and counted beyond it, and are written in order once it can; a database that could not be opened is
// tried again at each flush. Rows are held only in memory when the journal itself cannot be written.
class HistoryRecorder : public QObject
{
    Q_OBJECT
public:
    // Days of a 16-pack station at a 1 s cycle (some 300 bytes a row).
    static constexpr qint64 DefaultSpoolBytes = 512LL * 1024 * 1024;
    // Rows of a poll outside a tick are journaled after this long at the latest.
    static constexpr int HoldMs = 5000;
    // A minute of ticks at the default 2 s cycle.
    static constexpr int FlushesPerCommit = 30;
    static constexpr int CommitMs = 60000;
    // A journal that could not be written is tried again after this long.
    static constexpr int JournalRetryMs = 5000;

    // Where the rows not yet in the database are.
    struct Summary
    {
        qsizetype journaled = 0; // waiting in the journal: they go in at the next start at the latest
        qsizetype memoryOnly = 0; // the journal could not take them: lost if the process ends now
        qint64 lost = 0; // dropped beyond the bound or refused by the table, this run
        QString journalPath;
        bool storing = true; // the database takes rows
        bool failing = false; // writing into the database failed: rows wait until it takes them again
    };

    explicit HistoryRecorder(Database &database, QObject *parent = nullptr);
    // The same, queuing a row for every live poll the decoder decodes.
    HistoryRecorder(ReplyDecoder &decoder, const Language &language, Database &database,
                    QObject *parent = nullptr);

    // The journal of a database file.
    static QString journalPath(const QString &databasePath);

    // Queues one row of WorkTable text columns.
    void queueRow(const QStringList &values);
    // The same row as RowJournal::pack gives it.
    void queuePackedRow(QByteArray packed);

    // Any thread. While the recorder's own thread is between calls and nothing but journaling is due there
    // (the journal healthy, the database storing, a commit waiting on its timer, every row in the journal),
    // appends the packed rows of a round (with `endsTick`, of a tick, counted as a flush) to the journal at
    // once and leaves them for the next call on its own thread to take up: a polling thread then journals
    // its ticks without waking that one. False when they must go the usual way (queuePackedRow, then
    // journal() or flush() on its own thread).
    bool journalDirectly(std::span<const QByteArray> rows, bool endsTick);

    // The bound of the rows waiting (bytes as packed, about their size in the journal).
    void setSpoolBytes(qint64 bytes);
    qint64 spoolBytes() const { return m_spoolBytes; }

    // Rows not yet in the database.
    qsizetype queuedRows() const { return qsizetype(m_queue.size()); }
    // Rows never stored: dropped beyond the bound or refused by the table.
    qint64 lostRows() const { return m_lost; }
    Summary summary() const;
    // False from a failed commit until one stores the rows again.
    bool isStoring() const { return !m_failing; }
    QString lastError() const { return m_lastError; }
    bool isJournaling() const { return m_journal.isOpen(); }

public Q_SLOTS:
    // The end of a polling tick: journals its rows, commits when due.
    void flush();
    // The end of one port's round: its rows into the journal, no commit.
    void journal();
    // Commits every waiting row now, the rows an earlier run left in the journal first. Opens the
    // database again when it could not be opened.
    void commit();
    // While followed (the history page in view), every flush commits, so its grid keeps up.
    void setFollowing(bool following);

Q_SIGNALS:
    // The table refused rows of a commit; said once until a commit refuses none.
    void rowRefused(const QString &error);
    // Rows cannot be stored; said once, the first time.
    void recordingFailed(const QString &error);
    // isStoring, queuedRows or lostRows changed as far as the indication shows them.
    void stateChanged();
    // Something about the journal the operator should read in the log (trouble: shown in red).
    void noted(const Incident &incident);

private:
    // Brackets every call on the recorder's own thread, nested ones once: the outermost takes up the rows
    // journaled directly and shuts that way until it ends, then opens it again if nothing else is due.
    class Turn
    {
    public:
        explicit Turn(HistoryRecorder &recorder);
        ~Turn();
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;

    private:
        HistoryRecorder &m_recorder;
    };
    void beginTurn();
    void endTurn();
    // A flush commits whatever it holds: the database failing or not yet open, a followed history, no
    // journal, a server.
    bool everyFlushCommits() const;
    bool onlyJournalingDue() const;

    // Reads the journal an earlier run left; a damaged one is set aside and its good rows kept.
    void takeUpJournal();
    void dropBeyondBound();
    void journalWaitingRows();
    // Writes every waiting row into a new journal; false when it cannot.
    bool rewriteJournal();
    // Once the database is open: rows of the earlier journal that it holds already go.
    void reconcile();
    // After a failed commit: drops the rows it stored after all; false when the database cannot say.
    bool settleAttempt();
    void setFailing(const QString &error);
    void eraseFront(qsizetype count);
    void note(const Incident &incident);
    // The server's history keeps [DATABASE] KeepDays days: older rows go once a day.
    void removeExpiredRows();

    Database &m_database;
    QElapsedTimer m_expiryChecked;
    std::deque<QByteArray> m_queue; // packed rows, oldest first
    qint64 m_queueBytes = 0;
    // The generations of the rows at the front of the queue that an earlier run journaled, until the
    // database says which of them it holds.
    std::deque<quint32> m_leftoverGenerations;
    qsizetype m_unjournaled = 0; // at the end of the queue: not in the journal file
    // Rows at the front of the queue that a failed commit tried to store. A server may have stored them
    // all the same (the answer to the commit was lost); its batch mark tells.
    qsizetype m_attempted = 0;
    quint32 m_attemptedGeneration = 0;
    RowJournal m_journal;
    bool m_reconciled = false;
    // Of the journal file, whether or not it is still being written; unknown until the database says.
    quint32 m_generation = RowJournal::UnknownGeneration;
    QElapsedTimer m_sinceJournalFailure;
    bool m_journalTrouble = false;
    qint64 m_spoolBytes = DefaultSpoolBytes;
    bool m_warnedNearBound = false;
    int m_flushesSinceCommit = 0;
    QTimer m_holdTimer;
    QTimer m_commitTimer;
    qint64 m_lost = 0;
    bool m_following = false;
    bool m_failing = false;
    bool m_refusing = false;
    bool m_toldFailure = false;
    bool m_constructing = false;
    QString m_lastError;
    int m_turns = 0;

    // The way for rows journaled from another thread, under m_directLock. While it is open the recorder's
    // own thread changes none of its state; it shuts it before it does.
    struct Direct
    {
        bool open = false;
        std::vector<QByteArray> rows; // journaled, not yet in the queue
        qint64 bytesLeft = 0; // rows beyond it take the usual way, which bounds them
        int flushes = 0;
        QElapsedTimer lookedAt; // the journal's path, last
    };
    static constexpr int DirectLookMs = 1000;
    mutable QMutex m_directLock;
    Direct m_direct;
};
