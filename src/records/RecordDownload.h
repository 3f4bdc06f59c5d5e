#pragma once

#include "link/LogColor.h"
#include "link/PendingRequest.h"

#include <QObject>
#include <QString>
#include <functional>

class Database;
class Language;
class ReplyDecoder;
class SerialLink;
class Transactions;

// Downloads a range of the records kept in one pack into WorkTableLog, one request per record,
// up to six requests each, ending at the first empty record.
class RecordDownload : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxRequests = 6;
    static constexpr int ReplyLength = 61;

    struct Target
    {
        QString port;
        QString packId;
        quint8 address = 0;
    };

    RecordDownload(SerialLink &link, Transactions &transactions, ReplyDecoder &decoder,
                   const Language &language, QObject *parent = nullptr);

    // Where downloaded records go; nullptr while there is no database.
    void setDatabase(Database *database) { m_database = database; }
    // Standard (false) or detailed (true) state texts, asked at each record.
    void setDetailedModeQuery(std::function<bool()> query) { m_detailed = std::move(query); }

    // The loop; returns when the range is done, a record is empty, a record stays unanswered or stop() is
    // called.
    void run(const Target &target, int first, int last, int timeoutMs);
    void stop();
    bool running() const { return m_running; }
    // Records completed so far in the current run.
    int completed() const { return m_completed; }

signals:
    // Record k is about to be requested; `completed` of the range are done.
    void recordStarted(int k, int completed);
    void status(const QString &labelBar, const QString &panel3);
    void panel3(const QString &text);
    void logLine(const QString &text, LogColor color);
    // The pack had nothing at the record asked for; the download has ended.
    void emptyRecordReached(int completed);
    // The database refused a record; said once until a record is stored again.
    void rowRefused(const QString &error);

private:
    void storedRecordReply(const QByteArray &reply, const PendingRequest &request);

    SerialLink &m_link;
    Transactions &m_transactions;
    ReplyDecoder &m_decoder;
    const Language &m_language;
    Database *m_database = nullptr;
    std::function<bool()> m_detailed;
    Target m_target;
    bool m_running = false;
    bool m_downloadStop = true;
    bool m_recordDone = true;
    int m_completed = 0;
    bool m_failing = false;
};
