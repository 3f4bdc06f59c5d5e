/*
 * Fetches a range of stored records by sending a read request for each and waiting for its reply.
 * run() is a blocking loop, while storedRecordReply(), called by the decoder's signal, turns the
 * reply into a table row and ends the run at an empty record. The two meet in the stop flags and
 * m_completed.
 */
#include "records/RecordDownload.h"

#include "link/ModbusFrame.h"
#include "link/SerialLink.h"
#include "link/Transactions.h"
#include "monitor/RegisterMap.h"
#include "monitor/ReplyDecoder.h"
#include "records/Database.h"
#include "records/StoredRecord.h"

namespace RM = RegisterMap;

RecordDownload::RecordDownload(SerialLink &link, Transactions &transactions, ReplyDecoder &decoder,
                               const Language &language, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_transactions(transactions)
    , m_decoder(decoder)
    , m_language(language)
{
    connect(&decoder, &ReplyDecoder::storedRecordReply, this, &RecordDownload::storedRecordReply);
}

// Sets flags only; run() sees them once its current wait has returned.
void RecordDownload::stop()
{
    m_downloadStop = true;
    m_recordDone = true;
}

void RecordDownload::run(const Target &target, int first, int last, int timeoutMs)
{
    m_target = target;
    m_running = true;
    m_downloadStop = false;
    m_completed = 0;
    // Both ends are included; with `first` above `last` nothing is sent.
    for (int k = first; k <= last && !m_downloadStop; ++k) {
        m_recordDone = false;
        int retryCount = 0;
        m_completed = k - first;
        emit recordStarted(k, m_completed);
        const int start = RM::recordStart(k);
        while (!m_recordDone && !m_downloadStop) {
            m_link.setExpectedLength(ReplyLength);
            m_link.sendReadRequest(ModbusFrame::ReadHolding, quint16(start), RM::RecordWords, target.address);
            m_link.clearReplyReceived();
            Transactions::WaitTexts texts = Transactions::readTexts(target.port, target.packId);
            // Shows the requests that failed before this one, so the first timeout reads 0.
            texts.timeoutPanel = QStringLiteral("Read Data OverTime Count ") + QString::number(retryCount);
            if (m_transactions.WaitForReply(timeoutMs, texts)) {
                // Ends the retries for this record whatever it held; whether the range goes on is
                // up to m_downloadStop, which an empty record sets.
                m_recordDone = true;
            } else if (m_transactions.closing()) {
                m_downloadStop = true;
            } else if (++retryCount >= MaxRequests) {
                m_recordDone = true;
                m_downloadStop = true;
                // This is the text the operator must see at the end, so the progress text below is skipped.
                emit panel3(QStringLiteral("AGAIN SENT ：") + QString::number(retryCount)
                            + QStringLiteral(" COUNT ,EXIT"));
                break;
            }
            emit panel3(QStringLiteral(" Read BMSDATA.......Count ") + QString::number(retryCount)
                        + QStringLiteral(" Local ") + QString::number(start));
        }
    }
    m_running = false;
}

void RecordDownload::storedRecordReply(const QByteArray &reply, const PendingRequest &request)
{
    Q_UNUSED(request);
    const StoredRecord record = StoredRecord::fromReply(reply);
    emit logLine(record.stampLogLine(), LogColor::None);
    emit logLine(record.resultLogLine(), LogColor::None);

    if (record.isEmpty()) {
        // An empty record ends the download whether or not anything is shown.
        stop();
        emit emptyRecordReached(m_completed);
        return;
    }
    // Asked anew for each record, so a change of mode during a download applies from the next one;
    // without a callback the standard texts are used.
    const bool detailed = m_detailed && m_detailed();
    // Port and pack come from the decoder's values, not from m_target.
    const QStringList row = record.rowValues(m_decoder.values().originPort(), m_decoder.values().originPack(),
                                             detailed, m_language);
    if (m_database && m_database->appendRow(TableLayout::Table::WorkTableLog, row)) {
        m_failing = false;
        return;
    }
    // A refused row does not stop the download; the loop goes on to the next record.
    if (!m_failing) {
        m_failing = true;
        emit rowRefused(m_database ? m_database->lastError() : QStringLiteral("the database is not open"));
    }
}
