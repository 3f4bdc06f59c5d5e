#include "storage/HistoryRecorder.h"

#include "pack/ReplyDecoder.h"
#include "storage/Database.h"
#include "storage/HistoryRow.h"

#include <utility>

using Table = TableLayout::Table;

HistoryRecorder::HistoryRecorder(ReplyDecoder &decoder, const Language &language, Database &database,
                                 QObject *parent)
    : HistoryRecorder(database, parent)
{
    connect(&decoder, &ReplyDecoder::historyRowRequested, this, [this, &decoder, &language] {
        queueRow(HistoryRow::of(decoder.values(), decoder.identities(), language).texts());
    });
}

HistoryRecorder::HistoryRecorder(Database &database, QObject *parent)
    : QObject(parent)
    , m_database(database)
{
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setInterval(HoldMs);
    connect(&m_holdTimer, &QTimer::timeout, this, &HistoryRecorder::flush);
    m_commitTimer.setSingleShot(true);
    m_commitTimer.setInterval(CommitMs);
    connect(&m_commitTimer, &QTimer::timeout, this, &HistoryRecorder::commit);
    connect(&m_database, &Database::serverNotice, this, [this](const QString &text) {
        note({ Incident::Kind::ServerNotice, m_database.serverName(), text });
    });
    m_constructing = true;
    takeUpJournal();
    m_constructing = false;
}

void HistoryRecorder::note(const Incident &incident)
{
    // What the journal held when the recorder was made reaches whoever connected right after.
    if (m_constructing)
        QMetaObject::invokeMethod(
            this, [this, incident] { emit noted(incident); }, Qt::QueuedConnection);
    else
        emit noted(incident);
}

QString HistoryRecorder::journalPath(const QString &databasePath)
{
    return databasePath + QStringLiteral("-rows");
}

void HistoryRecorder::queueRow(const QStringList &values)
{
    queuePackedRow(RowJournal::pack(values));
}

void HistoryRecorder::queuePackedRow(QByteArray packed)
{
    const Turn turn(*this);
    m_queueBytes += packed.size();
    m_queue.push_back(std::move(packed));
    ++m_unjournaled;
    dropBeyondBound();
    if (!m_holdTimer.isActive())
        m_holdTimer.start();
}

void HistoryRecorder::setSpoolBytes(qint64 bytes)
{
    const Turn turn(*this);
    m_spoolBytes = qMax<qint64>(bytes, 1024 * 1024);
    dropBeyondBound();
}

HistoryRecorder::Summary HistoryRecorder::summary() const
{
    QMutexLocker lock(&m_directLock);
    const qsizetype memoryOnly = m_journal.isOpen() ? m_unjournaled : qsizetype(m_queue.size());
    return { qsizetype(m_queue.size() + m_direct.rows.size()) - memoryOnly,
             memoryOnly,
             m_lost,
             m_journal.path(),
             !m_failing && m_database.isOpen(),
             m_failing };
}

HistoryRecorder::Turn::Turn(HistoryRecorder &recorder)
    : m_recorder(recorder)
{
    m_recorder.beginTurn();
}

HistoryRecorder::Turn::~Turn()
{
    m_recorder.endTurn();
}

void HistoryRecorder::beginTurn()
{
    if (m_turns++ > 0)
        return;
    QMutexLocker lock(&m_directLock);
    m_direct.open = false;
    // Journaled under the present generation already, after every row of the queue.
    for (QByteArray &row : m_direct.rows) {
        m_queueBytes += row.size();
        m_queue.push_back(std::move(row));
    }
    m_direct.rows.clear();
    m_flushesSinceCommit += std::exchange(m_direct.flushes, 0);
}

void HistoryRecorder::endTurn()
{
    if (--m_turns > 0)
        return;
    const bool open = onlyJournalingDue();
    QMutexLocker lock(&m_directLock);
    m_direct.open = open;
    // Far from the bound: rows beyond it come the usual way, which drops and counts.
    m_direct.bytesLeft = m_spoolBytes / 2 - m_queueBytes;
}

bool HistoryRecorder::everyFlushCommits() const
{
    // Until the database has been open once, each flush tries it (a server with its own back-off).
    // A server takes every tick's rows at once: its history is then at most a cycle behind, and a commit
    // there does not rewrite pages of a file on this disk.
    return m_failing || m_following || !m_reconciled || !m_journal.isOpen() || m_database.isServer();
}

bool HistoryRecorder::onlyJournalingDue() const
{
    // A flush on the hold timer is due as well: only a flush on this thread stops that timer.
    return !everyFlushCommits() && !m_journalTrouble && m_unjournaled == 0 && m_attempted == 0
        && m_leftoverGenerations.empty() && m_commitTimer.isActive() && !m_holdTimer.isActive();
}

bool HistoryRecorder::journalDirectly(std::span<const QByteArray> rows, bool endsTick)
{
    QMutexLocker lock(&m_directLock);
    if (!m_direct.open)
        return false;
    // The flush that makes a commit due goes the usual way and commits.
    if (endsTick && m_flushesSinceCommit + m_direct.flushes + 1 >= FlushesPerCommit)
        return false;
    qint64 bytes = 0;
    for (const QByteArray &row : rows)
        bytes += row.size();
    if (bytes > m_direct.bytesLeft)
        return false;
    // A journal removed under us, or one that cannot take the rows: the usual way notes it and writes it
    // again from memory. The look at its path costs as much as the write, so a fast cycle looks once a
    // second; rows written meanwhile are in memory as well.
    const bool look = !m_direct.lookedAt.isValid() || m_direct.lookedAt.hasExpired(DirectLookMs);
    if ((look && !m_journal.stillAtPath()) || (!rows.empty() && !m_journal.append(m_generation, rows))) {
        m_direct.open = false;
        return false;
    }
    if (look)
        m_direct.lookedAt.start();
    m_direct.rows.insert(m_direct.rows.end(), rows.begin(), rows.end());
    m_direct.bytesLeft -= bytes;
    if (endsTick)
        ++m_direct.flushes;
    return true;
}

void HistoryRecorder::eraseFront(qsizetype count)
{
    count = qMin(count, qsizetype(m_queue.size()));
    for (qsizetype i = 0; i < count; ++i)
        m_queueBytes -= m_queue[size_t(i)].size();
    m_queue.erase(m_queue.begin(), m_queue.begin() + count);
    m_leftoverGenerations.erase(m_leftoverGenerations.begin(),
                                m_leftoverGenerations.begin()
                                    + qMin(count, qsizetype(m_leftoverGenerations.size())));
    m_attempted = qMax<qsizetype>(0, m_attempted - count);
    m_unjournaled = qMin(m_unjournaled, qsizetype(m_queue.size()));
}

void HistoryRecorder::dropBeyondBound()
{
    if (!m_warnedNearBound && m_queueBytes > m_spoolBytes / 10 * 9) {
        m_warnedNearBound = true;
        note({ Incident::Kind::SpoolNearlyFull, m_journal.path(), {}, {}, { m_spoolBytes / (1024 * 1024) } });
    }
    if (m_queueBytes <= m_spoolBytes)
        return;
    // A twentieth at once, so that the journal is written again seldom.
    qsizetype count = 0;
    qint64 freed = 0;
    while (count < qsizetype(m_queue.size()) && m_queueBytes - freed > m_spoolBytes / 20 * 19)
        freed += m_queue[size_t(count++)].size();
    const qsizetype journaledBefore = qsizetype(m_queue.size()) - m_unjournaled;
    eraseFront(count);
    m_lost += count;
    // The journal must not keep what memory gave up: it is written again without them.
    if (journaledBefore > 0)
        m_unjournaled = qsizetype(m_queue.size());
    note({ Incident::Kind::SpoolFull,
           m_journal.path(),
           {},
           {},
           { m_spoolBytes / (1024 * 1024), count, m_lost } });
    emit stateChanged();
}

void HistoryRecorder::flush()
{
    const Turn turn(*this);
    m_holdTimer.stop();
    journalWaitingRows();
    ++m_flushesSinceCommit;
    if (everyFlushCommits() || m_unjournaled > 0 || m_flushesSinceCommit >= FlushesPerCommit) {
        commit();
        return;
    }
    if (!m_queue.empty() && !m_commitTimer.isActive())
        m_commitTimer.start();
}

void HistoryRecorder::journal()
{
    const Turn turn(*this);
    m_holdTimer.stop();
    journalWaitingRows();
    if (!m_queue.empty() && !m_holdTimer.isActive())
        m_holdTimer.start();
}

void HistoryRecorder::journalWaitingRows()
{
    // A journal removed under us (or replaced) would take rows to nowhere: it is made again whole.
    if (m_journal.isOpen() && !m_journal.stillAtPath()) {
        m_journal.close();
        m_unjournaled = qsizetype(m_queue.size());
        note({ Incident::Kind::JournalRemoved, m_journal.path(), {}, {}, { qint64(m_queue.size()) } });
    }
    if (m_unjournaled == 0)
        return;
    // After a failure the journal is tried again only now and then: a full disk stays full for a while.
    if (m_journalTrouble && !m_sinceJournalFailure.hasExpired(JournalRetryMs))
        return;
    bool written = false;
    if (m_journal.isOpen() && m_unjournaled < qsizetype(m_queue.size())) {
        const std::vector<QByteArray> rows(m_queue.end() - m_unjournaled, m_queue.end());
        written = m_journal.append(m_generation, rows);
    } else {
        written = rewriteJournal();
    }
    if (written) {
        m_unjournaled = 0;
        if (m_journalTrouble) {
            m_journalTrouble = false;
            note({ Incident::Kind::JournalWrittenAgain, m_journal.path() });
            emit stateChanged();
        }
        return;
    }
    m_sinceJournalFailure.start();
    if (!m_journalTrouble) {
        m_journalTrouble = true;
        note({ Incident::Kind::JournalUnwritable, m_journal.path(), {}, {}, { qint64(m_unjournaled) } });
        emit stateChanged();
    }
}

bool HistoryRecorder::rewriteJournal()
{
    // The file is emptied first: until the rewrite is through, none of the rows is in it.
    m_unjournaled = qsizetype(m_queue.size());
    if (!m_journal.restart(m_generation))
        return false;
    // Rows of an earlier run keep their generations until the database has said which it holds.
    size_t i = 0;
    while (i < m_leftoverGenerations.size()) {
        size_t j = i;
        while (j < m_leftoverGenerations.size() && m_leftoverGenerations[j] == m_leftoverGenerations[i])
            ++j;
        if (!m_journal.append(m_leftoverGenerations[i],
                              std::vector<QByteArray>(m_queue.begin() + i, m_queue.begin() + j)))
            return false;
        i = j;
    }
    if (i < m_queue.size())
        return m_journal.append(m_generation, std::vector<QByteArray>(m_queue.begin() + i, m_queue.end()));
    return true;
}

void HistoryRecorder::takeUpJournal()
{
    m_journal.setPath(journalPath(m_database.path()));
    std::optional<RowJournal::Contents> left = RowJournal::read(m_journal.path());
    if (left && left->damaged()) {
        const QString aside = RowJournal::setAside(m_journal.path());
        note({ Incident::Kind::JournalDamaged,
               m_journal.path(),
               {},
               aside,
               { qint64(left->skippedBlocks + (left->headerDamaged ? 1 : 0)), qint64(left->rows.size()) } });
    }
    if (left && !left->rows.empty()) {
        // Rows an earlier run journaled and maybe never committed: older than any of this run.
        m_queue.insert(m_queue.begin(), left->rows.begin(), left->rows.end());
        m_leftoverGenerations.assign(left->rowGenerations.begin(), left->rowGenerations.end());
        for (const QByteArray &row : left->rows)
            m_queueBytes += row.size();
    }
    if (m_database.isOpen()) {
        reconcile();
    } else if (left && !left->damaged() && !left->firstFormat && m_journal.resume(*left)) {
        // Appended to as it is: its blocks keep their generations, this run's rows come unknown.
        m_unjournaled = 0;
    } else {
        m_unjournaled = qsizetype(m_queue.size());
    }
    journalWaitingRows();
    dropBeyondBound();
}

void HistoryRecorder::reconcile()
{
    m_reconciled = true;
    const qint32 mark = m_database.batchMark().value_or(0);
    qsizetype stored = 0;
    while (stored < qsizetype(m_leftoverGenerations.size())) {
        const quint32 generation = m_leftoverGenerations[size_t(stored)];
        if (generation == RowJournal::UnknownGeneration || qint64(generation) > mark)
            break;
        ++stored;
    }
    eraseFront(stored);
    m_leftoverGenerations.clear();
    m_generation = quint32(mark) + 1;
    // Every row waiting goes into a journal of the generation the next commit records.
    m_unjournaled = qsizetype(m_queue.size());
    if (m_queue.empty())
        m_journal.restart(m_generation);
}

void HistoryRecorder::setFollowing(bool following)
{
    const Turn turn(*this);
    m_following = following;
    if (following)
        commit();
}

void HistoryRecorder::commit()
{
    const Turn turn(*this);
    m_commitTimer.stop();
    m_flushesSinceCommit = 0;
    if (!m_database.isOpen() && !m_database.reopen()) {
        setFailing(m_database.lastError());
        return;
    }
    if (!m_reconciled) {
        reconcile();
        journalWaitingRows();
    }
    const bool wasFailing = m_failing;
    const qint64 lostBefore = m_lost;
    if (!settleAttempt()) {
        setFailing(m_database.lastError());
        return;
    }
    if (!m_queue.empty()) {
        const std::vector<QByteArrayView> rows(m_queue.cbegin(), m_queue.cend());
        // The journal's generation goes into the file with its rows: a journal left behind by a process
        // killed before it could start the next one is then known to be in the file already.
        const std::optional<Database::Appended> appended
            = m_database.appendRows(Table::WorkTable, rows, qint32(m_generation));
        if (!appended) {
            // The server may have stored them all the same; rows that come from now on go into the journal
            // under the next generation, so that a mark of this one can never take them along.
            m_attempted = qsizetype(m_queue.size());
            m_attemptedGeneration = m_generation++;
            setFailing(m_database.lastError());
            return;
        }
        eraseFront(qsizetype(m_queue.size()));
        m_queueBytes = 0;
        // The next commit reads the pages it changes again (some 300 kB for a minute of 16 packs, from the
        // system's file cache) instead of this process keeping a cache that fills as the file grows.
        m_database.releaseCache();
        m_warnedNearBound = false;
        m_lost += appended->refused;
        if (appended->refused > 0 && !m_refusing)
            emit rowRefused(appended->refusal);
        m_refusing = appended->refused > 0;
        // A journal that cannot start again stays closed: the next flush writes it again whole.
        if (m_journal.restart(++m_generation) && m_journalTrouble) {
            m_journalTrouble = false;
            note({ Incident::Kind::JournalWrittenAgain, m_journal.path() });
        }
    }
    m_failing = false;
    if (wasFailing || m_lost != lostBefore)
        emit stateChanged();
    removeExpiredRows();
}

void HistoryRecorder::removeExpiredRows()
{
    // Once a day, after a commit: the server is reachable then.
    if (m_expiryChecked.isValid() && !m_expiryChecked.hasExpired(24LL * 3600 * 1000))
        return;
    const std::optional<qint64> removed = m_database.removeExpiredRows();
    if (!removed)
        return;
    m_expiryChecked.start();
    if (*removed > 0)
        note({ Incident::Kind::RowsExpired,
               m_database.serverName(),
               {},
               {},
               { *removed, m_database.keepDays() } });
}

bool HistoryRecorder::settleAttempt()
{
    if (m_attempted == 0)
        return true;
    const std::optional<qint32> mark = m_database.batchMark();
    if (!mark)
        return false;
    if (qint64(*mark) >= qint64(m_attemptedGeneration)) {
        // Stored after all: those rows go, and the journal is written again without them.
        eraseFront(m_attempted);
        m_unjournaled = qsizetype(m_queue.size());
        if (m_queue.empty())
            m_journal.restart(m_generation);
        else
            journalWaitingRows();
    }
    m_attempted = 0;
    return true;
}

void HistoryRecorder::setFailing(const QString &error)
{
    m_failing = true;
    m_lastError = error;
    if (!m_toldFailure) {
        m_toldFailure = true;
        emit recordingFailed(error);
    }
    emit stateChanged();
}
