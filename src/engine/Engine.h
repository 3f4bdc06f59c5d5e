#pragma once

#include "base/Incident.h"
#include "base/Language.h"
#include "base/MessagePair.h"
#include "engine/DeviceRoster.h"
#include "engine/DownloadEnd.h"
#include "engine/ExchangeRequest.h"
#include "engine/LinkStatistics.h"
#include "engine/SearchSummary.h"
#include "link/LineFrame.h"
#include "link/PortState.h"
#include "pack/DecodedValues.h"
#include "pack/IdentityEntry.h"
#include "pack/PollSchedule.h"
#include "pack/ReplyDecoder.h"
#include "settings/DatabaseSettings.h"
#include "settings/TimingSettings.h"
#include "storage/Database.h"
#include "storage/HistoryRecorder.h"
#include "storage/HistoryRow.h"
#include "storage/RecordingThread.h"
#include "storage/StoredRecord.h"
#include "storage/TableLayout.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

class PortLink;
class RecordDownload;
class TrendSummaryFill;
class QThread;

// Searching, polling, decoding, recording and downloading, with no window. One PortLink per port, each in a
// thread of its own; the engine itself runs in the thread it belongs to (its own under the window, the main
// thread of the command-line tool). Front ends call it in its thread (EngineThread::post) and observe its
// signals.
class Engine : public QObject
{
    Q_OBJECT
public:
    // The pack of a single-pack command or a download.
    struct Target
    {
        QString port;
        QString packId; // "3"
        quint8 address = 0;
    };

    explicit Engine(const QString &programDir, QObject *parent = nullptr);
    ~Engine() override;

    QString programDir() const { return m_programDir; }

    void setTiming(const TimingSettings &timing);
    const TimingSettings &timing() const { return m_timing; }
    void setBaudRate(qint32 baud);
    // Where each port's link runs: a thread of its own keeps a line's replies and time-outs on time
    // whatever the engine's thread is doing (its database connection, the window's commands); the
    // engine's thread spares a poll two thread wake-ups where the engine does nothing else. Takes effect
    // for the links made after it.
    enum class LinkThreads { OnePerPort, Engine };
    void setLinkThreads(LinkThreads threads) { m_linkThreads = threads; }
    // The pack the live page shows: its polls refresh the live values and the page fields.
    void setDisplayed(const QString &port, const QString &pack);
    void setLanguageName(const QString &name);
    const Language &language() const { return m_language; }
    // Stored records in detailed (true) or standard state texts.
    void setDetailedRecords(bool detailed) { m_detailedRecords = detailed; }

    // The roster: every change to it is told with rosterChanged and counts one revision up.
    void setRoster(const DeviceRoster &roster);
    const DeviceRoster &roster() const { return m_roster; }
    quint64 rosterRevision() const { return m_rosterRevision; }
    // COMLIST.INI, every pack unticked; what was read before an error becomes the roster.
    DeviceListFile::LoadResult loadRoster(const QString &path);
    bool saveRoster(const QString &path, QString *error = nullptr) const;
    // The operator's edits of the device tree.
    void appendRosterPort(const QString &name);
    void appendRosterPack(int port, const QString &node);
    void setRosterTicks(const QList<DeviceRoster::Tick> &ticks);
    void setRosterTicked(bool ticked);
    void clearRoster();

    // Which database openDatabase() opens: the local file (default) or a server.
    void setDatabaseSettings(const DatabaseSettings &settings) { m_databaseSettings = settings; }
    // Opens DATA/WORK.mdb (or the server) and starts recording into it in a thread of its own; returns
    // the start-up status text. The engine's own connection stores downloaded records.
    Database::Opening openDatabase();
    // While the history grid is in view every tick is committed at once, so that the grid keeps up.
    void setFollowing(bool following);
    Database *database() const { return m_database.get(); }
    // Where the rows not yet in the database are (after shutdown(): what the next start finds).
    HistoryRecorder::Summary recordingSummary() const;
    const IdentityList &identities() const { return m_decoder.identities(); }

    // Monitoring: every ticked pack of the roster each poll cycle, the ports in parallel.
    void startMonitoring();
    void stopMonitoring();
    bool monitoring() const { return m_monitoring; }
    bool inTick() const { return m_portsInTick > 0; }
    int pollTickCount() const { return m_schedule.tickCount(); }
    int timeoutStreak(const QString &entry) const { return m_schedule.timeoutStreak(entry); }
    // Runs one tick now, monitoring or not (nothing happens while a tick runs).
    void pollOnce();
    // How each pack's live polls fared since the last reset.
    LinkFigures linkFigures(const QString &port, const QString &pack) const
    {
        return m_linkStats.figures(port, pack);
    }
    void resetLinkStatistics();

    // Probes the addresses on every port, the ports in parallel, and makes the packs found the roster.
    void search(const QStringList &ports, int firstAddress = 1, int lastAddress = 16);
    bool searching() const { return m_portsSearching > 0; }

    // A single-pack command. Any thread; the result comes with commandFinished(id, ...).
    quint64 submit(const ExchangeRequest &request);

    // Stored records first..last of one pack into WorkTableLog.
    void startDownload(const Target &target, int first, int last);
    void stopDownload();
    bool downloading() const { return m_download != nullptr; }

    // Decodes a read reply as if it had come from the port (every answered read comes through here).
    void decodeReply(const QByteArray &reply, const PendingRequest &request, const QString &port);

    // Monitoring stops after the exchanges in progress (each up to its time-out); readyToStop follows,
    // and then shutdown() loses no answered poll.
    void stopAfterExchanges();
    // The operator quits: no new request, every wait ends, rows are committed, the link threads end.
    void shutdown();
    bool closing() const { return m_closing; }

Q_SIGNALS:
    // A rare event of a line or of the history, for the log (LogTexts::incident).
    void incident(const Incident &incident);
    // Every frame sent and every piece received on a port, for the communication log (LogTexts). Told from
    // the port's thread: connect with a receiver of your own thread.
    void frameLogged(const QString &port, const LineFrame &frame);
    void portStateChanged(const QString &port, PortState state);
    // A reply was taken on the port (before its request's end is told). Told from the port's thread, as
    // frameLogged.
    void replyTaken(const QString &port, quint8 address, bool write, int registers);
    // A read or a write ended: replied, timed out, refused, or not sent (its port did not open). Right
    // before its reply is decoded and whoever sent it hears of it.
    void requestEnded(const ExchangeRequest &request, const ExchangeResult &result);

    void monitoringChanged(bool running);
    // Monitoring stopped by itself: no pack of the roster is ticked.
    void nothingTicked();
    // After stopAfterExchanges: no exchange of the polling is in progress any more.
    void readyToStop();
    void tickStarted(int packs);
    // A live poll ended: replied or not, and whether the pack now counts as offline.
    void packPolled(const QString &port, const QString &pack, bool replied, bool offline, int timeoutStreak);
    // A live poll's reply came after its wait had ended; its values went out as packValues all the same.
    void lateReplyDecoded(const QString &port, const QString &pack);
    void tickFinished();
    // The rows of the ticks up to the oldest one not told yet are journaled or committed (one for each
    // tickFinished while something is connected, in order, a little later: the recording runs in a thread
    // of its own).
    void rowsPutAway(const HistoryRecorder::Summary &rows);
    // After each live poll (right before its packPolled) and after a reset (all zero, empty port and pack).
    void linkFiguresChanged(const QString &port, const QString &pack, const LinkFigures &figures);

    // The port cannot be opened (gone, taken, no rights): its packs count as offline. While monitoring,
    // once an outage; portRestored when it opens again.
    void portFailed(const QString &port, const QString &reason);
    void portRestored(const QString &port);

    // Every answered live poll, of any pack.
    void packValues(const DecodedValues &values);
    // Right after it: the poll's row of the history, as it is recorded.
    void packRow(const DecodedValues &values, const HistoryRow &row);
    // The same, for the pack the live page shows.
    void liveValues(const DecodedValues &values);
    // A read of the pack's settings (PackFields tells which page fields it fills).
    void settingsRead(const SettingsReading &reading);
    void balancingDecoded(quint16 word);
    void identityUpdated(const QString &port, const QString &pack, const IdentityEntry &entry);

    void searchStarted(const QStringList &ports, int addresses);
    void searchProbing(const QString &port, int address);
    void packFound(const QString &port, int address);
    // Right before searchFinished: per port what answered, what answered badly and how, what stayed silent.
    void searchSummarised(const SearchSummary &summary);
    void searchFinished(int found, const DeviceRoster &roster);
    // The roster after any change (an edit, a load, a search as it finds packs and at its end).
    void rosterChanged(const DeviceRoster &roster, quint64 revision);

    void commandFinished(quint64 id, const ExchangeResult &result);

    void recordStarted(int k, int completed);
    // A record was asked for: answered or not, the retries it took so far and its first register.
    void recordAsked(int retries, int startRegister);
    // A record stayed unanswered after this many requests: the download ends.
    void recordGivenUp(int requests);
    // The pack had nothing at the record asked for; the download ends.
    void emptyRecordReached(int completed);
    // Every record read from the pack's memory, for the log (LogTexts::record).
    void recordRead(const StoredRecord &record);
    void downloadFinished(const DownloadEnd &end);

    // Rows the database refused, kept until it accepts them again.
    void recordingTrouble(const QString &error);
    // Recording failed for the first time in this run.
    void recordingFailed(const QString &error);
    // What the history indication shows: recording, or held back rows and lost ones.
    void recordingState(const HistoryRecorder::Summary &state, const QString &error);
    // The database file was damaged: kept aside under `aside`, and a new one started at `path`.
    void databaseReplaced(const QString &path, const QString &aside);
    // A row was stored (history rows after the tick's commit, downloaded records at once).
    void rowAppended(TableLayout::Table table, qint64 id);

private:
    struct LinkSlot;

    PortLink &linkFor(const QString &port);
    // Runs the request in the port's thread; `done` runs here after the reply was decoded.
    void exchange(const ExchangeRequest &request, std::function<void(const ExchangeResult &)> done);
    // A monitoring round's requests, sent back to back in the port's thread; `done` runs here for each,
    // with its index, after its reply was decoded.
    void exchangeRound(const QString &port, std::vector<ExchangeRequest> requests,
                       std::function<void(qsizetype, const ExchangeRequest &, const ExchangeResult &)> done);
    // What every request's end tells here first: requestEnded, and the reply decoded.
    void requestDone(const ExchangeRequest &request, const ExchangeResult &result);

    void TimerSearchTimer();
    // One round of a port's ticked packs, unless one is under way; the port's own timer starts the next.
    void startRound(const QString &port);
    QStringList checkedOfPort(const QString &port) const;
    // The ports with ticked packs, in the roster's order.
    QStringList checkedPorts() const;
    // One of the round's requests ended; the round ends with its last.
    void roundRequestEnded(const QString &port, const QString &entry, const ExchangeRequest &request,
                           const ExchangeResult &result);
    // A live poll of the round ended: its pack is told polled; a port that cannot be opened leaves the
    // round's other packs offline with it.
    void livePolled(const QString &port, const QString &entry, const ExchangeResult &result);
    // The round's packs not yet polled are offline: their port cannot be opened.
    void offlineRest(const QString &port);
    void portTickDone(const QString &port);
    // The engine-wide tick ends: its rows are flushed and tickFinished is told.
    void closeTick();
    // The tick's rows to the recording thread; rowsPutAway follows for those who listen.
    void flushRecording();
    void countPoll(const QString &port, const QString &pack, const ExchangeResult &result);
    void portAvailability(const QString &port, const ExchangeResult &result);
    void probeNext(const QString &port, int address, int last);
    void searchPortDone();
    void downloadNext();
    void rosterEdited();

    QString m_programDir;
    Language m_language;
    TimingSettings m_timing;
    qint32 m_baud = 9600;
    LinkThreads m_linkThreads = LinkThreads::OnePerPort;
    QString m_displayedPort;
    QString m_displayedPack;
    bool m_detailedRecords = false;
    DeviceRoster m_roster;
    quint64 m_rosterRevision = 0;
    DeviceRoster m_found;
    QStringList m_searchPorts;
    ReplyDecoder m_decoder { this };
    DatabaseSettings m_databaseSettings;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<RecordingThread> m_recorder;
    std::unique_ptr<TrendSummaryFill> m_trendFill;
    std::map<QString, std::unique_ptr<LinkSlot>> m_links;
    PollSchedule m_schedule;
    LinkStatistics m_linkStats;
    QTimer m_timer { this };
    // Each port polls on a cycle of its own, so that a silent line delays only its own packs.
    struct PortRound
    {
        std::unique_ptr<QTimer> timer;
        bool busy = false;
        int count = 0; // rounds since the last identity reads
        int outstanding = 0; // the round's requests not yet ended
        QStringList unpolled; // the round's packs whose live poll has not yet ended
    };
    std::map<QString, PortRound> m_rounds;
    // History rows of the rounds under way, handed to the recording thread as each round ends, or when the
    // first of them has waited this long.
    static constexpr int RowsHeldMs = 1000;
    std::vector<QStringList> m_rowsToRecord;
    QTimer m_rowsTimer { this };
    // The engine-wide tick (tickStarted .. tickFinished) ends when every port has had a round in it.
    QSet<QString> m_roundsDone;
    QSet<QString> m_portsDown;
    bool m_tickOpen = false;
    bool m_monitoring = false;
    int m_portsInTick = 0;
    int m_portsSearching = 0;
    int m_searchFound = 0;
    SearchSummary m_searchSummary;
    std::unique_ptr<RecordDownload> m_download;
    std::atomic<quint64> m_nextCommand { 0 };
    bool m_closing = false;
    bool m_stopping = false;
};
