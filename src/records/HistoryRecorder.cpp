/*
 * Turns each history request from the decoder into a table row and brings the rows to the database
 * in batches. A row is packed into a memory queue; a short hold timer leads to flush(), which
 * writes new rows to the journal, and commit() later stores the whole queue in one transaction. A
 * generation number is kept with both the journal and the database, and comparing the two tells
 * whether a batch is already stored. When the database fails, rows stay queued in order, up to a
 * bound.
 */
#include "records/HistoryRecorder.h"

#include "app/Language.h"
#include "monitor/DecodedValues.h"
#include "monitor/IdentityList.h"
#include "monitor/RegisterMap.h"
#include "monitor/ReplyDecoder.h"
#include "records/Database.h"

namespace RM = RegisterMap;
using Table = TableLayout::Table;

HistoryRecorder::HistoryRecorder(ReplyDecoder &decoder, const Language &language, Database &database,
                                 QObject *parent)
    : QObject(parent)
    , m_decoder(decoder)
    , m_language(language)
    , m_database(database)
{
    connect(&m_decoder, &ReplyDecoder::historyRowRequested, this, &HistoryRecorder::AppendHistoryRow);
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setInterval(HoldMs);
    connect(&m_holdTimer, &QTimer::timeout, this, &HistoryRecorder::flush);
    m_commitTimer.setSingleShot(true);
    m_commitTimer.setInterval(CommitMs);
    connect(&m_commitTimer, &QTimer::timeout, this, &HistoryRecorder::commit);
    // With the database still closed, the first commit() that manages to open it adopts the
    // journal instead.
    if (m_database.isOpen())
        adoptJournal();
}

QString HistoryRecorder::journalPath(const QString &databasePath)
{
    return databasePath + QStringLiteral("-rows");
}

// The values must follow the column order of the work table, because appendRows() takes them by
// position. The row has 25 texts plus one per cell: 16 fixed, 4 sensors, the cells, 2 capacities
// and 3 identity texts.
QStringList HistoryRecorder::rowValues(const DecodedValues &v, const IdentityList &identities,
                                       const Language &language)
{
    const auto number = [](const QString &text) { return DecodedValues::number(text); };
    const auto thousandths = [&](const QString &text) { return RM::scaledText(number(text), 3); };
    const auto hex = [&](const QString &text) { return RM::hexWord(quint16(number(text))); };
    const QString port = v.originPort();
    const QString pack = v.originPack();
    const int status = number(v.statusWord());

    QStringList row {
        port + u'_' + pack,
        v.receivedAt(),
        language.text(QStringLiteral("PUBLIC"), RM::statusKeyOfWordText(v.statusWord())),
        RM::heaterOn(quint16(status)) ? QStringLiteral("On") : QStringLiteral("Off"),
        hex(v.alarmWord()),
        hex(v.protectionWord()),
        hex(v.faultWord()),
        v.cycleCount(),
        thousandths(v.currentMa()),
        v.maxChargingCurrent(),
        thousandths(v.voltageMv()),
        v.soc(),
        v.soh(),
        v.pcbTemp(),
        v.ambientTemp(),
        v.highestTemp(),
    };
    for (int s = 1; s <= 4; ++s)
        row.append(v.sensorTemp(s));
    for (int c = 1; c <= RM::CellCount; ++c)
        row.append(thousandths(v.cellMv(c)));
    row.append(v.capacityAh());
    row.append(v.remainingCapacity());
    row.append(identities.lookup(port, pack, QStringLiteral("Module")));
    row.append(identities.lookup(port, pack, QStringLiteral("VER")));
    row.append(identities.lookup(port, pack, QStringLiteral("ISDN")));
    return row;
}

void HistoryRecorder::AppendHistoryRow()
{
    queueRow(rowValues(m_decoder.values(), m_decoder.identities(), m_language));
}

void HistoryRecorder::queueRow(const QStringList &values)
{
    m_queue.push_back(RowJournal::pack(values));
    ++m_unjournaled;
    dropBeyondBound();
    // A running timer is not restarted, so a steady stream of rows cannot keep putting the flush
    // off.
    if (!m_holdTimer.isActive())
        m_holdTimer.start();
}

// Drops the oldest rows first. m_attempted counts rows at the front of the queue, so it shrinks
// with them: after 3 drops, 100 attempted rows are 97. m_unjournaled counts rows at the back and
// only needs capping at the queue's size.
void HistoryRecorder::dropBeyondBound()
{
    while (qsizetype(m_queue.size()) > MaxQueuedRows) {
        m_queue.pop_front();
        m_attempted = qMax<qsizetype>(0, m_attempted - 1);
        ++m_lost;
        // The journal would keep growing with rows memory gave up; it starts again with the next commit.
        m_journal.close();
    }
    m_unjournaled = qMin(m_unjournaled, qsizetype(m_queue.size()));
}

void HistoryRecorder::flush()
{
    m_holdTimer.stop();
    journalWaitingRows();
    ++m_flushesSinceCommit;
    // Committing is put off only while the journal is open to hold the rows. During a failure each
    // flush tries the database again.
    if (m_failing || m_following || !m_journal.isOpen() || m_flushesSinceCommit >= FlushesPerCommit) {
        commit();
        return;
    }
    if (!m_queue.empty() && !m_commitTimer.isActive())
        m_commitTimer.start();
}

void HistoryRecorder::journalWaitingRows()
{
    if (m_unjournaled > 0 && m_journal.isOpen()) {
        // The rows not yet journaled are the last m_unjournaled of the queue; the count must not
        // exceed the queue's size, which dropBeyondBound() ensures.
        const std::vector<QByteArray> rows(m_queue.end() - m_unjournaled, m_queue.end());
        m_journal.append(rows);
    }
    m_unjournaled = 0;
}

void HistoryRecorder::adoptJournal()
{
    m_journalAdopted = true;
    m_journal.setPath(journalPath(m_database.path()));
    // Rows this run queued before the database opened are committed next, not journaled.
    m_unjournaled = 0;
    const qint32 mark = m_database.batchMark().value_or(0);
    std::optional<RowJournal::Contents> left = RowJournal::read(m_journal.path());
    // A journal newer than the database's mark was never committed. With mark 7, a journal of
    // generation 8 is taken over and continued, while one of generation 7 is already stored and is
    // replaced by a new generation 8.
    if (left && qint64(left->generation) > mark) {
        // Rows an earlier run journaled and never committed: older than any of this run.
        m_queue.insert(m_queue.begin(), left->rows.begin(), left->rows.end());
        m_generation = left->generation;
        m_journal.resume(*left);
    } else {
        m_generation = quint32(mark) + 1;
        m_journal.restart(m_generation);
    }
    dropBeyondBound();
}

// While following is on, every flush commits, so rows reach the database after the hold time
// alone; switching it on commits what is waiting at once.
void HistoryRecorder::setFollowing(bool following)
{
    m_following = following;
    if (following)
        commit();
}

void HistoryRecorder::commit()
{
    m_commitTimer.stop();
    m_flushesSinceCommit = 0;
    if (!m_database.isOpen() && !m_database.reopen()) {
        setFailing(m_database.lastError());
        return;
    }
    // This must come before the insert: it puts an earlier run's rows ahead of this run's and sets
    // the generation the batch is marked with.
    if (!m_journalAdopted)
        adoptJournal();
    const bool wasFailing = m_failing;
    const qint64 lostBefore = m_lost;
    if (!settleAttempt()) {
        setFailing(m_database.lastError());
        return;
    }
    if (!m_queue.empty()) {
        std::vector<QStringList> rows;
        rows.reserve(m_queue.size());
        for (const QByteArray &packed : m_queue)
            rows.push_back(RowJournal::unpack(packed));
        // The journal's generation goes into the file with its rows: a journal left behind by a process
        // killed before it could start the next one is then known to be in the file already.
        const std::optional<Database::Appended> appended
            = m_database.appendRows(Table::WorkTable, rows, qint32(m_generation));
        if (!appended) {
            // A failed call does not prove that nothing was stored, so the batch's size is kept
            // for settleAttempt() to check before the next insert.
            m_attempted = qsizetype(m_queue.size());
            setFailing(m_database.lastError());
            return;
        }
        // Refused rows leave the queue along with the stored ones and count as lost. rowRefused is
        // emitted for the first batch with refusals, then not again until a batch has gone through
        // without any.
        m_queue.clear();
        m_unjournaled = 0;
        m_lost += appended->refused;
        if (appended->refused > 0 && !m_refusing)
            emit rowRefused(appended->refusal);
        m_refusing = appended->refused > 0;
        // A journal that cannot start again stays closed: every flush commits then.
        m_journal.restart(++m_generation);
    }
    m_failing = false;
    if (wasFailing || m_lost != lostBefore)
        emit stateChanged();
}

// Finds out whether the last failed batch reached the file after all, so that its rows are not
// stored twice. Say 40 rows failed under generation 8 and 3 were queued since: mark 8 removes the
// 40 and journals the 3 under generation 9, while mark 7 leaves all 43 to be inserted under 8. An
// unreadable mark returns false and keeps the question open.
bool HistoryRecorder::settleAttempt()
{
    if (m_attempted == 0)
        return true;
    const std::optional<qint32> mark = m_database.batchMark();
    if (!mark)
        return false;
    if (qint64(*mark) >= qint64(m_generation)) {
        // Stored after all: those rows go, the ones queued since then start the next generation's journal.
        m_queue.erase(m_queue.begin(), m_queue.begin() + qMin(m_attempted, qsizetype(m_queue.size())));
        m_journal.restart(++m_generation);
        m_unjournaled = 0;
        if (m_journal.isOpen() && !m_queue.empty())
            m_journal.append(std::vector<QByteArray>(m_queue.begin(), m_queue.end()));
    }
    m_attempted = 0;
    return true;
}

void HistoryRecorder::setFailing(const QString &error)
{
    m_failing = true;
    m_lastError = error;
    // m_toldFailure is not cleared when writing recovers, so recordingFailed is emitted for the
    // first failure only; stateChanged follows every one.
    if (!m_toldFailure) {
        m_toldFailure = true;
        emit recordingFailed(error);
    }
    emit stateChanged();
}

// A failure takes precedence and includes any lost rows; with neither a failure nor losses the
// pair is empty.
MessagePair HistoryRecorder::stateText() const
{
    const QString queued = QString::number(m_queue.size());
    const QString lost = QString::number(m_lost);
    if (m_failing) {
        MessagePair text { QStringLiteral("历史记录暂停：数据库无法写入，") + queued
                               + QStringLiteral(" 条记录暂存内存"),
                           QStringLiteral("History recording paused: the database cannot be written, ")
                               + queued + QStringLiteral(" rows held in memory") };
        if (m_lost > 0) {
            text.zh += QStringLiteral("，已丢失 ") + lost + QStringLiteral(" 条");
            text.en += QStringLiteral(", ") + lost + QStringLiteral(" lost");
        }
        return text;
    }
    if (m_lost > 0)
        return { QStringLiteral("历史记录：已丢失 ") + lost + QStringLiteral(" 条记录"),
                 QStringLiteral("History recording: ") + lost + QStringLiteral(" rows lost") };
    return {};
}

MessagePair HistoryRecorder::failureMessage(const QString &error)
{
    const QString bound = QString::number(MaxQueuedRows);
    return { QStringLiteral("监控历史记录无法写入数据库：\r") + error
                 + QStringLiteral("\r记录暂存在内存中（最多 ") + bound
                 + QStringLiteral(" 条），数据库恢复后按顺序写入。"),
             QStringLiteral("The monitoring history cannot be written to the database:\r") + error
                 + QStringLiteral("\rRows are kept in memory (up to ") + bound
                 + QStringLiteral(") and written in order once the database accepts them again.") };
}
