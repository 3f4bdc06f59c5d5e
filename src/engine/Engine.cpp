#include "engine/Engine.h"

#include "engine/PollOutcome.h"
#include "engine/PortLink.h"
#include "engine/RecordDownload.h"
#include "link/PortAddress.h"
#include "pack/DeviceAddress.h"
#include "pack/RegisterMap.h"
#include "storage/Database.h"
#include "storage/HistoryRecorder.h"
#include "storage/TrendSummary.h"
#include "storage/TrendSummaryFill.h"

#include <QCoreApplication>
#include <QThread>

namespace RM = RegisterMap;

struct Engine::LinkSlot
{
    // Null when the link runs in the engine's thread.
    std::unique_ptr<QThread> thread;
    // Deleted in its own thread when that thread ends (connected to finished), else here.
    PortLink *link = nullptr;

    ~LinkSlot()
    {
        // The request in progress ends without a time-out line; a link with a thread of its own is deleted
        // there, with its port, on the way out.
        link->setClosing();
        if (thread) {
            thread->quit();
            thread->wait();
            return;
        }
        endLink(link);
        delete link;
    }

    // The request in flight and the queued ones end before the link goes, whatever its thread's loop had
    // not yet taken up: requests posted just before are taken up first, so that they end too.
    static void endLink(PortLink *link)
    {
        QCoreApplication::sendPostedEvents(link, QEvent::MetaCall);
        link->abort();
    }
};

Engine::Engine(const QString &programDir, QObject *parent)
    : QObject(parent)
    , m_programDir(programDir)
    , m_language(programDir)
{
    qRegisterMetaType<ExchangeRequest>();
    qRegisterMetaType<ExchangeResult>();
    qRegisterMetaType<DeviceRoster>();
    qRegisterMetaType<DecodedValues>();
    qRegisterMetaType<SettingsReading>();
    qRegisterMetaType<IdentityEntry>();
    qRegisterMetaType<Incident>();
    qRegisterMetaType<StoredRecord>();
    qRegisterMetaType<PortState>();
    qRegisterMetaType<DownloadEnd>();
    qRegisterMetaType<LineFrame>();
    qRegisterMetaType<LinkFigures>();
    qRegisterMetaType<SearchSummary>();
    qRegisterMetaType<HistoryRecorder::Summary>();
    qRegisterMetaType<MessagePair>();
    qRegisterMetaType<TableLayout::Table>();
    m_timer.setObjectName(QStringLiteral("TimerSearch"));
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Engine::TimerSearchTimer);
    m_rowsTimer.setSingleShot(true);
    m_rowsTimer.setInterval(RowsHeldMs);
    connect(&m_rowsTimer, &QTimer::timeout, this, [this] {
        if (m_recorder && !m_rowsToRecord.empty())
            m_recorder->journal(std::exchange(m_rowsToRecord, {}));
    });

    connect(&m_decoder, &ReplyDecoder::settingsRead, this, &Engine::settingsRead);
    connect(&m_decoder, &ReplyDecoder::balancingDecoded, this, &Engine::balancingDecoded);
    connect(&m_decoder, &ReplyDecoder::historyRowRequested, this, [this] {
        const DecodedValues &values = m_decoder.values();
        Q_EMIT packValues(values);
        // Made once for the history and for whoever publishes it.
        const HistoryRow row = HistoryRow::of(values, m_decoder.identities(), m_language);
        Q_EMIT packRow(values, row);
        // A round's rows go to the recording thread together when it ends (one hand-over, not one a poll),
        // into the journal after a second in a long round (silent packs), a late reply's row between rounds
        // at once.
        if (m_recorder) {
            m_rowsToRecord.push_back(row.texts());
            if (!inTick())
                m_recorder->queueRows(std::exchange(m_rowsToRecord, {}));
            else if (!m_rowsTimer.isActive())
                m_rowsTimer.start();
        }
    });
    connect(&m_decoder, &ReplyDecoder::liveRefreshRequested, this,
            [this] { Q_EMIT liveValues(m_decoder.values()); });
    connect(&m_decoder, &ReplyDecoder::identityUpdated, this,
            [this](const QString &port, const QString &pack) {
                if (const IdentityEntry *entry = m_decoder.identities().find(port, pack))
                    Q_EMIT identityUpdated(port, pack, *entry);
            });
}

Engine::~Engine()
{
    shutdown();
}

void Engine::setTiming(const TimingSettings &timing)
{
    // Takes effect from the next request or timer start; a timer already running keeps its
    // interval.
    m_timing = timing;
}

void Engine::setBaudRate(qint32 baud)
{
    m_baud = baud;
    for (auto &[port, slot] : m_links)
        slot->link->setBaudRate(baud);
}

void Engine::setDisplayed(const QString &port, const QString &pack)
{
    m_displayedPort = port;
    m_displayedPack = pack;
}

void Engine::setLanguageName(const QString &name)
{
    if (name != m_language.name())
        m_language.setName(name);
}

void Engine::setRoster(const DeviceRoster &roster)
{
    m_roster = roster;
    rosterEdited();
}

DeviceListFile::LoadResult Engine::loadRoster(const QString &path)
{
    DeviceListFile::LoadResult file;
    // Packs come in unticked, so a load alone starts no polling. After a read error the roster
    // still holds what was read before it, and the returned outcome tells of the error.
    m_roster = DeviceRoster::load(path, false, &file);
    rosterEdited();
    return file;
}

bool Engine::saveRoster(const QString &path, QString *error) const
{
    return m_roster.save(path, error);
}

void Engine::appendRosterPort(const QString &name)
{
    m_roster.appendPort(name);
    rosterEdited();
}

void Engine::appendRosterPack(int port, const QString &node)
{
    if (m_roster.appendPack(port, node))
        rosterEdited();
}

void Engine::setRosterTicks(const QList<DeviceRoster::Tick> &ticks)
{
    m_roster.setTicks(ticks);
    rosterEdited();
}

void Engine::setRosterTicked(bool ticked)
{
    m_roster.setAllTicked(ticked);
    rosterEdited();
}

void Engine::clearRoster()
{
    m_roster.clear();
    rosterEdited();
}

// Each change of m_roster is followed by this call, which numbers and announces the new state.
void Engine::rosterEdited()
{
    ++m_rosterRevision;
    Q_EMIT rosterChanged(m_roster, m_rosterRevision);
    // A port whose packs were ticked while monitoring runs has no round going yet: it starts one.
    if (!m_monitoring || m_closing || m_stopping || m_timer.isActive())
        return;
    // While the first-tick timer runs nothing is started, as that tick takes in every ticked port.
    // Afterwards, with COM1 in a round and COM2 just ticked, only COM2 starts here.
    for (const QString &port : checkedPorts()) {
        const auto found = m_rounds.find(port);
        if (found == m_rounds.end() || (!found->second.busy && !found->second.timer->isActive()))
            startRound(port);
    }
}

Database::Opening Engine::openDatabase()
{
    m_trendFill.reset();
    m_recorder.reset();
    m_database = std::make_unique<Database>();
    // Opened here first: a damaged file is set aside and the new one made before the recording opens it.
    const Database::Opening opening = m_database->openConfigured(m_programDir, m_databaseSettings);
    // Downloaded records are stored on this connection.
    connect(m_database.get(), &Database::rowAppended, this, &Engine::rowAppended);
    if (!m_database->damagedAside().isEmpty()) {
        const QString aside = m_database->damagedAside();
        Q_EMIT incident({ Incident::Kind::HistoryReplaced, m_database->path(), {}, aside });
        Q_EMIT databaseReplaced(m_database->path(), aside);
    }
    m_recorder = std::make_unique<RecordingThread>(m_programDir, m_databaseSettings);
    RecordingThread *recorder = m_recorder.get();
    connect(recorder, &RecordingThread::rowAppended, this, &Engine::rowAppended);
    connect(recorder, &RecordingThread::rowRefused, this, &Engine::recordingTrouble);
    connect(recorder, &RecordingThread::recordingFailed, this, &Engine::recordingFailed);
    connect(recorder, &RecordingThread::stateChanged, this, &Engine::recordingState);
    connect(recorder, &RecordingThread::flushed, this, &Engine::rowsPutAway);
    connect(recorder, &RecordingThread::noted, this, &Engine::incident);
    // A long history written before the trend summary is counted into it beside the recording.
    if (m_database->isOpen() && TrendSummary::filling(m_database->connection())) {
        m_trendFill = std::make_unique<TrendSummaryFill>(m_database->connection());
        connect(m_trendFill.get(), &TrendSummaryFill::failed, this, [this](const QString &error) {
            Q_EMIT incident({ Incident::Kind::TrendSummaryFailed, m_database->path(), error });
        });
        m_trendFill->start();
    }
    return opening;
}

HistoryRecorder::Summary Engine::recordingSummary() const
{
    return m_recorder ? m_recorder->summary() : HistoryRecorder::Summary {};
}

void Engine::setFollowing(bool following)
{
    if (m_recorder)
        m_recorder->setFollowing(following);
}

PortLink &Engine::linkFor(const QString &port)
{
    auto found = m_links.find(port);
    if (found != m_links.end())
        return *found->second->link;
    auto slot = std::make_unique<LinkSlot>();
    auto *link = new PortLink(port);
    slot->link = link;
    link->setBaudRate(m_baud);
    if (m_linkThreads == LinkThreads::OnePerPort) {
        slot->thread = std::make_unique<QThread>();
        slot->thread->setObjectName(QStringLiteral("link ") + port);
        connect(
            slot->thread.get(), &QThread::finished, link, [link] { LinkSlot::endLink(link); },
            Qt::DirectConnection);
        connect(slot->thread.get(), &QThread::finished, link, &QObject::deleteLater);
        link->moveToThread(slot->thread.get());
    }
    connect(link, &PortLink::incident, this, &Engine::incident);
    // Told from the link's thread: a poll's frames cost the engine's thread nothing, and nothing at all
    // when no front end shows them (a monitor without a log).
    connect(
        link, &PortLink::frameLogged, this,
        [this, port](const LineFrame &frame) { Q_EMIT frameLogged(port, frame); }, Qt::DirectConnection);
    connect(link, &PortLink::portStateChanged, this,
            [this, port](PortState state) { Q_EMIT portStateChanged(port, state); });
    connect(
        link, &PortLink::replyTaken, this,
        [this, port](quint8 address, bool write, int registers) {
            Q_EMIT replyTaken(port, address, write, registers);
        },
        Qt::DirectConnection);
    connect(link, &PortLink::lateReplyReceived, this,
            [this](const QByteArray &reply, const PendingRequest &request, const QString &port) {
                decodeReply(reply, request, port);
                if (request.startRegister == RM::LivePollStart)
                    Q_EMIT lateReplyDecoded(port, QString::number(request.slaveAddress));
            });
    if (slot->thread)
        slot->thread->start();
    m_links.emplace(port, std::move(slot));
    return *link;
}

void Engine::exchange(const ExchangeRequest &request, std::function<void(const ExchangeResult &)> done)
{
    linkFor(request.port)
        .exchange(request, [this, request, done = std::move(done)](const ExchangeResult &result) {
            QMetaObject::invokeMethod(
                this,
                [this, request, result, done] {
                    requestDone(request, result);
                    done(result);
                },
                Qt::QueuedConnection);
        });
}

void Engine::exchangeRound(
    const QString &port, std::vector<ExchangeRequest> requests,
    std::function<void(qsizetype, const ExchangeRequest &, const ExchangeResult &)> done)
{
    const auto sent = std::make_shared<const std::vector<ExchangeRequest>>(requests);
    linkFor(port).queueRound(
        std::move(requests),
        [this, sent, done = std::move(done)](qsizetype index, const ExchangeResult &result) {
            QMetaObject::invokeMethod(
                this,
                [this, sent, done, index, result] {
                    const ExchangeRequest &request = (*sent)[size_t(index)];
                    requestDone(request, result);
                    done(index, request, result);
                },
                Qt::QueuedConnection);
        });
}

void Engine::requestDone(const ExchangeRequest &request, const ExchangeResult &result)
{
    // A request never sent has nothing to tell.
    if (result.dropped)
        return;
    if (request.awaitsReply())
        Q_EMIT requestEnded(request, result);
    if (result.replied && result.request.functionCode == 3)
        decodeReply(result.reply, result.request, request.port);
}

void Engine::decodeReply(const QByteArray &reply, const PendingRequest &request, const QString &port)
{
    m_decoder.decodeReadReply(reply, request, port, m_displayedPort, m_displayedPack);
}

quint64 Engine::submit(const ExchangeRequest &request)
{
    const quint64 id = ++m_nextCommand;
    // Queued even when nothing is in the way, so a caller in the engine's thread has the id before
    // commandFinished can carry it.
    QMetaObject::invokeMethod(
        this,
        [this, id, request] {
            if (m_closing) {
                Q_EMIT commandFinished(id, {});
                return;
            }
            exchange(request,
                     [this, id](const ExchangeResult &result) { Q_EMIT commandFinished(id, result); });
        },
        Qt::QueuedConnection);
    return id;
}

// ---- monitoring

void Engine::startMonitoring()
{
    if (m_monitoring || m_closing)
        return;
    m_monitoring = true;
    Q_EMIT monitoringChanged(true);
    // Ports still in a round go on by their own timers when it ends.
    m_timer.start(qMax(1, m_timing.pollCycle));
}

void Engine::stopMonitoring()
{
    m_timer.stop();
    // Rounds under way are not cut short: they end in portTickDone, which starts no timer once
    // m_monitoring is false.
    for (auto &[port, round] : m_rounds)
        round.timer->stop();
    // Ports that were waiting for their next round will not have one: the tick ends with the rounds done.
    if (m_tickOpen && !inTick())
        closeTick();
    if (!m_monitoring)
        return;
    m_monitoring = false;
    Q_EMIT monitoringChanged(false);
}

void Engine::pollOnce()
{
    // With monitoring off, each ticked port gets a single round, as portTickDone then leaves its
    // timer off.
    TimerSearchTimer();
}

// In roster order, each port once: COM1-Pack1, COM1-Pack2 and COM3-Pack1 give COM1 and COM3.
QStringList Engine::checkedPorts() const
{
    QStringList ports;
    for (const QString &entry : m_roster.checkedDevices()) {
        const QString port = DeviceAddress::PortOfDevice(entry);
        if (!ports.contains(port))
            ports << port;
    }
    return ports;
}

QStringList Engine::checkedOfPort(const QString &port) const
{
    // Worked out anew for each round, so a pack ticked during a round is first polled in the
    // port's next one.
    QStringList entries;
    for (const QString &entry : m_roster.checkedDevices()) {
        if (DeviceAddress::PortOfDevice(entry) == port)
            entries << entry;
    }
    return entries;
}

void Engine::TimerSearchTimer()
{
    if (m_closing || m_stopping)
        return;
    const QStringList devices = m_roster.checkedDevices();
    if (devices.isEmpty()) {
        if (inTick())
            return;
        Q_EMIT nothingTicked();
        stopMonitoring();
        // Every tickFinished has its rowsPutAway, for those who listen.
        flushRecording();
        Q_EMIT tickFinished();
        return;
    }
    // The packs of one port one after the other, the ports side by side, each port on its own cycle.
    for (const QString &port : checkedPorts())
        startRound(port);
}

void Engine::startRound(const QString &port)
{
    auto found = m_rounds.find(port);
    if (found == m_rounds.end()) {
        found = m_rounds.emplace(port, PortRound {}).first;
        found->second.timer = std::make_unique<QTimer>();
        found->second.timer->setSingleShot(true);
        found->second.timer->setTimerType(Qt::PreciseTimer);
        connect(found->second.timer.get(), &QTimer::timeout, this, [this, port] {
            // Nothing ticked any more: the engine-wide check says so and stops.
            if (m_roster.checkedDevices().isEmpty())
                TimerSearchTimer();
            else
                startRound(port);
        });
    }
    PortRound &round = found->second;
    const QStringList entries = checkedOfPort(port);
    if (round.busy || entries.isEmpty() || m_closing || m_stopping)
        return;
    if (!m_tickOpen) {
        m_tickOpen = true;
        m_roundsDone.clear();
        m_schedule.beginTick();
        Q_EMIT tickStarted(int(m_roster.checkedDevices().size()));
    }
    round.busy = true;
    ++m_portsInTick;
    // Identities on a port's first round, then on its rounds 15 and 16, 30 and 31, ...
    ++round.count;
    const bool identityTick = round.count == 1 || round.count > 14;
    // The whole round goes to the link at once: each poll leaves as the one before it ends.
    std::vector<ExchangeRequest> requests;
    QStringList entryOfRequest;
    round.unpolled.clear();
    for (const QString &entry : entries) {
        const QString pack = DeviceAddress::PackOfDevice(entry);
        // A pack id that is no bus address (hand-edited tree file) is never polled.
        const std::optional<quint8> address = DeviceAddress::busAddress(pack);
        if (!address)
            continue;
        round.unpolled << entry;
        requests.push_back(ExchangeRequest::read(
            port, *address, RM::LivePollStart, RM::LivePollCount, m_timing.stateQueryTimeout, pack,
            ExchangeRequest::Purpose::LivePoll, m_schedule.timeoutStreak(entry) + 1));
        entryOfRequest << entry;
        if (identityTick) {
            requests.push_back(ExchangeRequest::read(port, *address, RM::IdentityStart, RM::IdentityCount,
                                                     m_timing.stateQueryTimeout, pack,
                                                     ExchangeRequest::Purpose::Identity));
            entryOfRequest << entry;
        }
    }
    round.outstanding = int(requests.size());
    if (requests.empty()) {
        portTickDone(port);
        return;
    }
    exchangeRound(port, std::move(requests),
                  [this, port, entryOfRequest](qsizetype index, const ExchangeRequest &request,
                                               const ExchangeResult &result) {
                      roundRequestEnded(port, entryOfRequest[index], request, result);
                  });
}

void Engine::roundRequestEnded(const QString &port, const QString &entry, const ExchangeRequest &request,
                               const ExchangeResult &result)
{
    if (!result.dropped) {
        if (request.purpose == ExchangeRequest::Purpose::LivePoll) {
            livePolled(port, entry, result);
        } else if (!result.portOpen && !m_closing) {
            // The port went between a pack's live values and its identity.
            portAvailability(port, result);
            offlineRest(port);
        }
    }
    if (--m_rounds[port].outstanding == 0)
        portTickDone(port);
}

void Engine::livePolled(const QString &port, const QString &entry, const ExchangeResult &result)
{
    m_rounds[port].unpolled.removeOne(entry);
    const QString pack = DeviceAddress::PackOfDevice(entry);
    if (m_closing) {
        // The last reply before quitting is recorded; say so, as for every other poll.
        if (result.replied)
            Q_EMIT packPolled(port, pack, true, false, 0);
        return;
    }
    if (result.replied)
        m_schedule.liveReplied(entry);
    else
        m_schedule.liveTimedOut(entry);
    // A port that cannot be opened leaves every pack on it offline at once.
    const bool offline = !result.portOpen || m_schedule.offline(entry);
    countPoll(port, pack, result);
    Q_EMIT packPolled(port, pack, result.replied, offline, m_schedule.timeoutStreak(entry));
    portAvailability(port, result);
    if (!result.portOpen)
        offlineRest(port);
}

void Engine::offlineRest(const QString &port)
{
    // The link ends the rest of the round unsent.
    const QStringList rest = std::exchange(m_rounds[port].unpolled, {});
    for (const QString &entry : rest) {
        const QString pack = DeviceAddress::PackOfDevice(entry);
        m_schedule.liveTimedOut(entry);
        countPoll(port, pack, ExchangeResult {});
        Q_EMIT packPolled(port, pack, false, true, m_schedule.timeoutStreak(entry));
    }
}

void Engine::portTickDone(const QString &port)
{
    PortRound &round = m_rounds[port];
    round.busy = false;
    if (round.count > 14)
        round.count = 0;
    --m_portsInTick;
    m_roundsDone.insert(port);
    // The engine-wide tick ends when every port with ticked packs has had a round since it began.
    const QStringList ports = checkedPorts();
    const bool everyPort = std::all_of(ports.cbegin(), ports.cend(),
                                       [this](const QString &name) { return m_roundsDone.contains(name); });
    const bool tickEnds = m_tickOpen && (everyPort || (!inTick() && !m_monitoring));
    // The round's rows are on disk before the next one (with the tick's flush when the tick ends here); the
    // commit waits for the engine-wide tick.
    m_rowsTimer.stop();
    if (m_recorder && !tickEnds)
        m_recorder->journal(std::exchange(m_rowsToRecord, {}));
    if (m_monitoring && !m_closing && !m_stopping && round.timer)
        round.timer->start(qMax(1, m_timing.pollCycle));
    if (tickEnds)
        closeTick();
    if (m_stopping && !inTick())
        Q_EMIT readyToStop();
}

void Engine::closeTick()
{
    m_tickOpen = false;
    m_schedule.endTick();
    flushRecording();
    Q_EMIT tickFinished();
}

void Engine::flushRecording()
{
    // The recording thread answers each flush only when someone listens for rowsPutAway.
    if (m_recorder)
        m_recorder->flush(std::exchange(m_rowsToRecord, {}),
                          isSignalConnected(QMetaMethod::fromSignal(&Engine::rowsPutAway)));
}

void Engine::stopAfterExchanges()
{
    if (m_stopping || m_closing)
        return;
    m_stopping = true;
    stopMonitoring();
    // The exchange on the line ends as usual; the rounds' later requests are not sent.
    for (const auto &[port, round] : m_rounds) {
        if (round.busy)
            linkFor(port).dropRound();
    }
    if (!inTick())
        QMetaObject::invokeMethod(this, &Engine::readyToStop, Qt::QueuedConnection);
}

void Engine::portAvailability(const QString &port, const ExchangeResult &result)
{
    // Told once when the port goes and once when it is back, not on every poll of an outage.
    if (!result.portOpen && !m_portsDown.contains(port)) {
        m_portsDown.insert(port);
        // A network line tells its own outage with the cause.
        if (!PortAddress::isNetworkName(port))
            Q_EMIT incident({ Incident::Kind::PortCannotOpen, port, result.portError });
        Q_EMIT portFailed(port, result.portError);
    } else if (result.portOpen && m_portsDown.remove(port)) {
        if (!PortAddress::isNetworkName(port))
            Q_EMIT incident({ Incident::Kind::PortOpenAgain, port });
        Q_EMIT portRestored(port);
    }
}

void Engine::countPoll(const QString &port, const QString &pack, const ExchangeResult &result)
{
    m_linkStats.record(port, pack, result);
    Q_EMIT linkFiguresChanged(port, pack, m_linkStats.figures(port, pack));
}

void Engine::resetLinkStatistics()
{
    m_linkStats.reset();
    Q_EMIT linkFiguresChanged({}, {}, {});
}

// ---- search

void Engine::search(const QStringList &ports, int firstAddress, int lastAddress)
{
    // A search under way answers every caller with its own end; after quitting there is nothing to find.
    if (searching())
        return;
    if (m_closing) {
        Q_EMIT searchFinished(0, m_roster);
        return;
    }
    stopMonitoring();
    m_decoder.identities().clear();
    // m_found collects the packs ticked while m_roster shows them unticked; searchPortDone later
    // puts the first in place of the second.
    m_found.clear();
    // The packs found join the roster as they answer, unticked until the search ends.
    clearRoster();
    m_searchPorts = ports;
    m_searchFound = 0;
    m_searchSummary = {};
    for (const QString &port : ports)
        m_searchSummary.port(port);
    Q_EMIT searchStarted(ports, lastAddress - firstAddress + 1);
    if (ports.isEmpty()) {
        Q_EMIT searchFinished(0, m_found);
        return;
    }
    // Counted in full before the first probe, because probeNext ends a port at once when the range
    // is empty. Counted along with the loop, the number would be back at 0 after the first of two
    // ports.
    m_portsSearching = int(ports.size());
    for (const QString &port : ports)
        probeNext(port, firstAddress, lastAddress);
}

void Engine::probeNext(const QString &port, int address, int last)
{
    if (address > last || m_closing) {
        searchPortDone();
        return;
    }
    Q_EMIT searchProbing(port, address);
    const QString number = QString::number(address);
    exchange(ExchangeRequest::read(port, quint8(address), RM::IdentityStart, RM::IdentityCount,
                                   m_timing.initTimeout, number, ExchangeRequest::Purpose::Probe),
             [=, this](const ExchangeResult &result) {
                 m_searchSummary.probed(port, address, PollOutcome::of(result), result.portError);
                 if (!result.portOpen) {
                     // Without this line a user who lacks the rights to the port never learns why nothing
                     // is found.
                     if (result.accessDenied)
                         Q_EMIT incident({ Incident::Kind::PortRefused, port, result.portError });
                     Q_EMIT portFailed(port, result.portError);
                     searchPortDone();
                     return;
                 }
                 if (result.replied && !m_closing) {
                     m_found.addPack(port, DeviceAddress::packNodeText(address), true);
                     m_roster.addPack(port, DeviceAddress::packNodeText(address), false);
                     rosterEdited();
                     m_decoder.identities().update(port, number, m_decoder.modelText(),
                                                   m_decoder.versionText(), m_decoder.serialText());
                     if (const IdentityEntry *entry = m_decoder.identities().find(port, number))
                         Q_EMIT identityUpdated(port, number, *entry);
                     ++m_searchFound;
                     Q_EMIT packFound(port, address);
                 }
                 probeNext(port, address + 1, last);
             });
}

void Engine::searchPortDone()
{
    if (--m_portsSearching > 0)
        return;
    m_portsSearching = 0;
    // Ports in the order given, whatever order their probes ended in.
    DeviceRoster ordered;
    // With COM3, COM1 asked for and COM1 answering first, m_found holds COM1, COM3, and this puts
    // them back as COM3, COM1. A port without packs does not appear, as addPack alone creates
    // ports here.
    for (const QString &port : std::as_const(m_searchPorts)) {
        for (const DeviceRoster::Port &found : m_found.ports()) {
            if (found.name != port)
                continue;
            for (const DeviceRoster::Pack &pack : found.packs)
                ordered.addPack(port, pack.node, pack.ticked);
        }
    }
    m_roster = ordered;
    rosterEdited();
    Q_EMIT searchSummarised(m_searchSummary);
    Q_EMIT searchFinished(m_searchFound, m_roster);
}

// ---- stored records

void Engine::startDownload(const Target &target, int first, int last)
{
    // A download under way ends with its own signal; after quitting none starts.
    if (m_download)
        return;
    if (m_closing) {
        Q_EMIT downloadFinished({ 0, 0, DownloadEnd::Reason::Closing, {}, 0 });
        return;
    }
    stopMonitoring();
    m_download = std::make_unique<RecordDownload>(m_language);
    // A database that could not be opened (or a server that was away) is tried again for the records.
    if (m_database && !m_database->isOpen())
        m_database->reopen();
    m_download->setDatabase(m_database && m_database->isOpen() ? m_database.get() : nullptr);
    const bool detailed = m_detailedRecords;
    m_download->setDetailedModeQuery([detailed] { return detailed; });
    connect(m_download.get(), &RecordDownload::recordStarted, this, &Engine::recordStarted);
    connect(m_download.get(), &RecordDownload::recordAsked, this, &Engine::recordAsked);
    connect(m_download.get(), &RecordDownload::recordGivenUp, this, &Engine::recordGivenUp);
    connect(m_download.get(), &RecordDownload::recordRead, this, &Engine::recordRead);
    connect(m_download.get(), &RecordDownload::rowRefused, this, &Engine::recordingTrouble);
    connect(m_download.get(), &RecordDownload::emptyRecordReached, this, &Engine::emptyRecordReached);
    m_download->begin({ target.port, target.packId, target.address }, first, last,
                      m_timing.stateQueryTimeout);
    downloadNext();
}

void Engine::stopDownload()
{
    // Only asks for the end: the object has to stay, since the callback of a request still out
    // uses m_download. downloadNext deletes it.
    if (m_download)
        m_download->stop();
}

void Engine::downloadNext()
{
    const std::optional<ExchangeRequest> request = m_closing ? std::nullopt : m_download->nextRequest();
    if (!request) {
        m_download->storeTaken();
        const DownloadEnd end = m_download->end();
        m_download.reset();
        Q_EMIT downloadFinished(end);
        return;
    }
    exchange(*request, [this](const ExchangeResult &result) {
        m_download->handleResult(result);
        downloadNext();
    });
    // The record just read goes into the database while the next one is on the line.
    m_download->storeTaken();
}

// ---- end

void Engine::shutdown()
{
    if (m_closing)
        return;
    m_closing = true;
    m_timer.stop();
    for (auto &[port, round] : m_rounds)
        round.timer->stop();
    m_trendFill.reset();
    m_monitoring = false;
    // Every port's wait ends at once, then each link thread is joined.
    for (auto &[port, slot] : m_links)
        slot->link->setClosing();
    m_links.clear();
    // The last replies are decoded and their rows stored before the final commit.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (m_recorder) {
        if (!m_rowsToRecord.empty())
            m_recorder->queueRows(std::exchange(m_rowsToRecord, {}));
        m_recorder->finish();
    }
}
