#pragma once

#include "app/MessagePair.h"
#include "records/RowJournal.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <deque>

class Database;
class DecodedValues;
class IdentityList;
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
// While the database cannot take rows they stay queued, oldest dropped beyond the bound, and are
// written in order once it can; a database that could not be opened is tried again at each flush.
class HistoryRecorder : public QObject
{
    Q_OBJECT
public:
    // More than an hour of 16 packs at the default 2 s cycle (28 800 rows), some 300 bytes each.
    static constexpr qsizetype MaxQueuedRows = 32768;
    // Rows of a poll outside a tick are journaled after this long at the latest.
    static constexpr int HoldMs = 5000;
    // A minute of ticks at the default 2 s cycle.
    static constexpr int FlushesPerCommit = 30;
    static constexpr int CommitMs = 60000;

    HistoryRecorder(ReplyDecoder &decoder, const Language &language, Database &database,
                    QObject *parent = nullptr);

    // The WorkTable text columns of one poll, in table order.
    static QStringList rowValues(const DecodedValues &values, const IdentityList &identities,
                                 const Language &language);
    // The journal of a database file.
    static QString journalPath(const QString &databasePath);

    void AppendHistoryRow();
    // Queues one row of WorkTable text columns.
    void queueRow(const QStringList &values);

    // Rows not yet in the database, in memory.
    qsizetype queuedRows() const { return qsizetype(m_queue.size()); }
    // Rows never stored: dropped beyond the bound or refused by the table.
    qint64 lostRows() const { return m_lost; }
    // False from a failed commit until one stores the rows again.
    bool isStoring() const { return !m_failing; }
    QString lastError() const { return m_lastError; }
    bool isJournaling() const { return m_journal.isOpen(); }

    // The lasting indication of the recording state; empty while it records and nothing was lost.
    MessagePair stateText() const;
    // The message to the operator when recording first fails.
    static MessagePair failureMessage(const QString &error);

public Q_SLOTS:
    // The end of a polling tick: journals its rows, commits when due.
    void flush();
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

private:
    void dropBeyondBound();
    void journalWaitingRows();
    // Takes over the journal once the database is open: its rows come first unless the file has them.
    void adoptJournal();
    // After a failed commit: drops the rows it stored after all; false when the database cannot say.
    bool settleAttempt();
    void setFailing(const QString &error);

    ReplyDecoder &m_decoder;
    const Language &m_language;
    Database &m_database;
    std::deque<QByteArray> m_queue; // packed rows, oldest first
    qsizetype m_unjournaled = 0; // at the end of the queue
    // Rows at the front of the queue that a failed commit tried to store. A server may have stored them
    // all the same (the answer to the commit was lost); its batch mark tells.
    qsizetype m_attempted = 0;
    RowJournal m_journal;
    bool m_journalAdopted = false;
    quint32 m_generation = 0; // of the journal file, whether or not it is still being written
    int m_flushesSinceCommit = 0;
    QTimer m_holdTimer;
    QTimer m_commitTimer;
    qint64 m_lost = 0;
    bool m_following = false;
    bool m_failing = false;
    bool m_refusing = false;
    bool m_toldFailure = false;
    QString m_lastError;
};
