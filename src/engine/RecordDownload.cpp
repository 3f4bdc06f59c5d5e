/*
 * Steps through a range of a pack's stored records one request at a time, as a state machine
 * driven by whoever owns the line. nextRequest() moves to the next record or repeats the current
 * one, handleResult() judges the outcome, and storeTaken() writes the record left in m_taken. That
 * slot holds a single record, so storeTaken() must run before the next result is handled.
 * m_recordDone tells moving on from retrying, and m_downloadStop ends the run.
 */
#include "engine/RecordDownload.h"

#include "pack/RegisterMap.h"
#include "storage/Database.h"
#include "storage/StoredRecord.h"

namespace RM = RegisterMap;

DownloadEnd RecordDownload::end() const
{
    return { m_received, m_stored, m_reason, m_portError, m_record };
}

RecordDownload::RecordDownload(const Language &language, QObject *parent)
    : QObject(parent)
    , m_language(language)
{
}

void RecordDownload::stop()
{
    // A result still under way is ignored from here on, but a record already in m_taken can still
    // be stored.
    m_downloadStop = true;
    m_recordDone = true;
}

void RecordDownload::begin(const Target &target, int first, int last, int timeoutMs)
{
    m_target = target;
    m_first = first;
    m_last = last;
    m_timeoutMs = timeoutMs;
    m_record = first;
    m_retryCount = 0;
    m_recordDone = true;
    // An empty range is over at once: with 5 to 4, nextRequest() gives nothing and the reason
    // stays Completed.
    m_downloadStop = first > last;
    m_completed = 0;
    m_reason = DownloadEnd::Reason::Completed;
    m_portError.clear();
    m_received = 0;
    m_stored = 0;
    m_taken.reset();
}

std::optional<ExchangeRequest> RecordDownload::nextRequest()
{
    if (m_downloadStop)
        return std::nullopt;
    if (m_recordDone) {
        if (m_record > m_last) {
            m_downloadStop = true;
            return std::nullopt;
        }
        m_recordDone = false;
        m_retryCount = 0;
        // In a range starting at 5, reaching record 7 gives 2.
        m_completed = m_record - m_first;
        Q_EMIT recordStarted(m_record, m_completed);
    }
    return ExchangeRequest::read(m_target.port, m_target.address, quint16(RM::recordStart(m_record)),
                                 RM::RecordWords, m_timeoutMs, m_target.packId,
                                 ExchangeRequest::Purpose::Record, m_retryCount);
}

void RecordDownload::handleResult(const ExchangeResult &result)
{
    if (m_downloadStop)
        return;
    // Worked out before m_record moves on, so that recordAsked names the register just asked for.
    const int start = RM::recordStart(m_record);
    if (result.replied) {
        m_recordDone = true;
        ++m_record;
        takeRecord(result.reply);
    } else if (!result.portOpen) {
        m_reason = DownloadEnd::Reason::PortUnavailable;
        m_portError = result.portError;
        stop();
        return;
    } else if (++m_retryCount >= MaxRequests) {
        // Five failures of a record each lead to another request; the sixth ends the run.
        m_reason = DownloadEnd::Reason::NoAnswer;
        stop();
        // What the operator must see at the end, so the progress below is not told.
        Q_EMIT recordGivenUp(m_retryCount);
        return;
    }
    Q_EMIT recordAsked(m_retryCount, start);
}

void RecordDownload::takeRecord(const QByteArray &reply)
{
    const StoredRecord record = StoredRecord::fromReply(reply);
    Q_EMIT recordRead(record);

    if (record.isEmpty()) {
        // An empty record ends the download whether or not anything is shown.
        stop();
        Q_EMIT emptyRecordReached(m_completed);
        return;
    }
    ++m_received;
    m_taken = record;
    // The row names the pack by the reply's first byte, its address, not by the target's packId.
    m_takenPack = QString::number(quint8(reply.at(0)));
}

void RecordDownload::storeTaken()
{
    if (!m_taken)
        return;
    const StoredRecord record = *std::exchange(m_taken, std::nullopt);
    const bool detailed = m_detailed && m_detailed();
    const QStringList row = record.rowValues(m_target.port, m_takenPack, detailed, m_language);
    // The same record downloaded again (same pack, time and values) is stored once.
    if (m_database && m_database->containsRow(TableLayout::Table::WorkTableLog, row).value_or(false))
        return;
    // Also reached when the lookup failed, since that counts as not found.
    if (m_database && m_database->appendRow(TableLayout::Table::WorkTableLog, row)) {
        ++m_stored;
        m_failing = false;
        return;
    }
    if (!m_failing) {
        m_failing = true;
        Q_EMIT rowRefused(m_database ? m_database->lastError() : QStringLiteral("the database is not open"));
    }
}
