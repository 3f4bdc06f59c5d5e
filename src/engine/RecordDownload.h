#pragma once

#include "engine/DownloadEnd.h"
#include "engine/ExchangeRequest.h"
#include "storage/StoredRecord.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Database;
class Language;

// Downloads a range of the records kept in one pack into WorkTableLog, one request per record, up to six
// requests each, ending at the first empty record. It says which request comes next and takes each result;
// whoever owns the line runs the requests.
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

    explicit RecordDownload(const Language &language, QObject *parent = nullptr);

    // Where downloaded records go; nullptr while there is no database.
    void setDatabase(Database *database) { m_database = database; }
    // Standard (false) or detailed (true) state texts, asked at each record.
    void setDetailedModeQuery(std::function<bool()> query) { m_detailed = std::move(query); }

    void begin(const Target &target, int first, int last, int timeoutMs);
    // The request to send now; nullopt once the range is done, a record was empty, a record stayed
    // unanswered or stop() was called.
    std::optional<ExchangeRequest> nextRequest();
    void handleResult(const ExchangeResult &result);
    // Stores the record the last result brought, if any: called once the next request is on its way, so
    // the database's work never holds up the line.
    void storeTaken();
    void stop();
    bool running() const { return !m_downloadStop; }
    // Records completed so far in the current run.
    int completed() const { return m_completed; }
    // How the download ended (so far): the records the pack answered with, those of them newly stored (one
    // already stored is not stored again), and why it ended early.
    DownloadEnd end() const;

Q_SIGNALS:
    // Record k is about to be requested; `completed` of the range are done.
    void recordStarted(int k, int completed);
    // A record was asked for: answered or not, the retries it took so far and its first register.
    void recordAsked(int retries, int startRegister);
    // A record stayed unanswered after this many requests: the download ends.
    void recordGivenUp(int requests);
    // Every record read, empty or not.
    void recordRead(const StoredRecord &record);
    // The pack had nothing at the record asked for; the download has ended.
    void emptyRecordReached(int completed);
    // The database refused a record; said once until a record is stored again.
    void rowRefused(const QString &error);

private:
    void takeRecord(const QByteArray &reply);

    const Language &m_language;
    Database *m_database = nullptr;
    std::function<bool()> m_detailed;
    Target m_target;
    int m_first = 0;
    int m_last = 0;
    int m_timeoutMs = 500;
    int m_record = 0;
    int m_retryCount = 0;
    bool m_recordDone = true;
    bool m_downloadStop = true;
    int m_completed = 0;
    int m_received = 0;
    std::optional<StoredRecord> m_taken; // read, not yet stored
    QString m_takenPack;
    int m_stored = 0;
    bool m_failing = false;
    DownloadEnd::Reason m_reason = DownloadEnd::Reason::Completed;
    QString m_portError;
};
