/*
 * Carries out the command line's search, monitor, download, export and params work and turns the
 * outcome into an exit code. Search, monitor and download share one pattern: check the options,
 * connect handlers to the engine's signals, start the engine's work, then sit in runLoop() until a
 * handler or requestStop() calls QCoreApplication::exit(). Params runs a coroutine on the same
 * event loop, while export needs neither loop nor engine and opens its own database. Results go to
 * m_out and messages to m_err, so the output can be piped. m_stopRequested and m_monitoring tie
 * requestStop() to whichever command is running.
 */
#include "cli/CliApp.h"

#include "cli/ParamsCommand.h"

#include "base/IniFile.h"
#include "fleet/MqttBridge.h"
#include "link/PortAddress.h"
#include "link/PortList.h"
#include "link/SerialLink.h"
#include "pack/DeviceAddress.h"
#include "pack/DeviceListFile.h"
#include "pack/RegisterMap.h"
#include "platform/Console.h"
#include "present/LogTexts.h"
#include "present/OutcomeTexts.h"
#include "present/RequestTexts.h"
#include "present/StatusTexts.h"
#include "storage/Database.h"
#include "storage/HistoryFilter.h"
#include "storage/LazySqlModel.h"
#include "storage/TableExporter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

#include <cstdio>

namespace {

// --port values as the program keeps port names (a network name in its one spelling).
QStringList portValues(const QCommandLineParser &args)
{
    QStringList ports;
    for (const QString &value : args.values(QStringLiteral("port")))
        ports << PortAddress::canonical(value);
    return ports;
}

// Spaces around the number are allowed, but anything else that is not a digit or sign, or a value
// too big for int, gives nullopt: " 12 " is 12, "12a" is nothing.
std::optional<int> wholeNumber(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// A bounded whole-number option; `fallback` when it is not given.
std::optional<int> numberOption(const QCommandLineParser &args, const QString &name, int fallback, int low,
                                int high)
{
    // The fallback is returned without the range check, so a caller can use a value outside the
    // range to mean "not given": --cycles has fallback 0 and range 1 and up, so 0 cannot be typed
    // in. An empty result therefore means a bad value, never a missing option.
    if (!args.isSet(name))
        return fallback;
    const std::optional<int> value = wholeNumber(args.value(name));
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

} // namespace

// The directory is joined to file names by plain concatenation, so it must end in a separator. The
// streams are kept for later output and must outlive this object.
CliApp::CliApp(const QString &dir, QTextStream &out, QTextStream &err, QObject *parent)
    : QObject(parent)
    , m_dir(dir)
    , m_settings(ProgramSettings::load(IniFile(settingsFile(dir))))
    , m_database(DatabaseSettings::load(IniFile(settingsFile(dir))))
    , m_engine(dir)
    , m_out(out)
    , m_err(err)
{
    m_terminal = Console::outputIsTerminal();
    // The engine here does nothing but the lines' work and printing what they bring.
    m_engine.setLinkThreads(Engine::LinkThreads::Engine);
    // The timing as configured; monitor() sets it again with the period from --cycle.
    m_engine.setTiming(m_settings.timing);
    m_engine.setBaudRate(SerialLink::baudFromText(m_settings.baudRate));
    m_engine.setLanguageName(m_settings.languageName);
    m_engine.setDetailedRecords(m_settings.readMode != u"3");
    m_engine.setDatabaseSettings(m_database);
}

// Writes the engine's incidents, records, frames and time-outs to the error stream, which keeps
// the result lines on the output stream free of them. Only what is signalled after this call is
// seen, so it has to come before the command starts.
void CliApp::logVerbosely()
{
    connect(&m_engine, &Engine::incident, this, [this](const Incident &incident) {
        m_err << LogTexts::incident(incident).text << '\n';
        m_err.flush();
    });
    connect(&m_engine, &Engine::recordRead, this, [this](const StoredRecord &record) {
        for (const LogTexts::Line &line : LogTexts::record(record))
            m_err << line.text << '\n';
        m_err.flush();
    });
    connect(&m_engine, &Engine::frameLogged, this, [this](const QString &port, const LineFrame &frame) {
        for (const LogTexts::Line &line : LogTexts::frame(port, frame))
            m_err << line.text << '\n';
        m_err.flush();
    });
    // A time-out's line, as the window's log has it.
    connect(&m_engine, &Engine::requestEnded, this,
            [this](const ExchangeRequest &request, const ExchangeResult &result) {
                // Not every ended request has a text, and not every text has a line for the log;
                // both are checked so that ordinary answers print nothing here.
                const std::optional<RequestTexts> texts = RequestTexts::of(request, result, false);
                if (texts && !texts->redLog.isEmpty()) {
                    m_err << texts->redLog << '\n';
                    m_err.flush();
                }
            });
}

// The words for a download's end, without port or pack, which the caller puts in front. A
// completed download gives an empty text.
QString CliApp::failureText(const DownloadEnd &end)
{
    switch (end.reason) {
    case DownloadEnd::Reason::Completed:
        break;
    case DownloadEnd::Reason::PortUnavailable:
        return QStringLiteral("cannot open the port: ") + end.portError;
    case DownloadEnd::Reason::NoAnswer:
        return QStringLiteral("no answer to record %1").arg(end.record);
    case DownloadEnd::Reason::Closing:
        return QStringLiteral("the program is closing");
    }
    return {};
}

// Hands the code back so that a command can report and leave in one statement: return fail(...).
int CliApp::fail(const QString &message, Exit code)
{
    m_err << "cellvane-cli: " << message << '\n';
    m_err.flush();
    return code;
}

// The first call ends the work in an orderly way, the second at once. While monitoring, the loop
// goes on until the engine says readyToStop; the other commands have no rows of a tick to wait for
// and are shut down directly.
void CliApp::requestStop()
{
    if (m_stopRequested) {
        // Asked twice: no more waiting for the exchange in progress.
        m_engine.shutdown();
        QCoreApplication::exit(Ok);
        return;
    }
    // Set before anything else happens, because runLoop() and the commands read it after the loop
    // to tell a stop from a normal end.
    m_stopRequested = true;
    if (m_monitoring) {
        // The exchanges in progress end by their replies or time-outs, their rows are put away with the
        // tick's, then every row is committed and the links close.
        connect(&m_engine, &Engine::readyToStop, this, [this] {
            m_engine.shutdown();
            QCoreApplication::exit(Ok);
        });
        // The handler is connected first, so that readyToStop is heard even if it comes during
        // this call.
        m_engine.stopAfterExchanges();
        return;
    }
    m_engine.shutdown();
    QCoreApplication::exit(Ok);
}

// Goes through the device list as flat lines: depth 0 is a port, anything deeper a pack under the
// last port. Returns the entries that name no pack, and sets *usable when at least one entry is
// valid and no port has only invalid ones. A port with Pack1 and Foo is usable with Foo reported;
// add a second port with only Foo and the whole list is unusable.
QStringList CliApp::unknownEntries(const QString &path, bool *usable) const
{
    const DeviceListFile::LoadResult file = DeviceListFile::load(path);
    QStringList unknown;
    bool anyValid = false;
    bool portWithoutValid = false;
    int packLines = 0;
    int validInPort = 0;
    // Closes the count of the port just passed. A port without entries does not count against the
    // list, and on the first port line both counts are still 0, so nothing is concluded.
    const auto endPort = [&] {
        if (packLines > 0 && validInPort == 0)
            portWithoutValid = true;
        packLines = 0;
        validInPort = 0;
    };
    for (qsizetype i = 0; i < file.lines.size(); ++i) {
        const DeviceListFile::Line &line = file.lines.at(i);
        if (line.depth == 0) {
            endPort();
            continue;
        }
        ++packLines;
        // The prefix is matched with its case, and what follows its four letters must be a bus
        // address: "Pack12" is checked as "12".
        const bool valid = line.text.startsWith(QStringLiteral("Pack"))
            && DeviceAddress::busAddress(line.text.mid(4)).has_value();
        if (valid) {
            ++validInPort;
            anyValid = true;
        } else {
            unknown
                << QStringLiteral("%1:%2: \"%3\"").arg(path).arg(file.lineNumbers.value(i)).arg(line.text);
        }
    }
    // No port line follows the last port, so its count is closed here; without this a last port
    // with only invalid entries would go unnoticed.
    endPort();
    *usable = anyValid && !portWithoutValid;
    return unknown;
}

// Says what became of the recorded rows and gives the final exit code. Journaled rows are only
// delayed and leave the code alone; lost rows and rows held only in memory turn Ok into RowsLost.
// With 5 journaled and 0 lost the code stays Ok, with 3 in memory only it becomes RowsLost. An
// earlier failure keeps its own code.
int CliApp::reportRecording(int code)
{
    // Shut down before the summary is taken, so that the figures are final. A tick or a stop may
    // already have shut the engine down, so shutdown() must bear being called again.
    m_engine.shutdown();
    const HistoryRecorder::Summary rows = m_engine.recordingSummary();
    if (rows.journaled > 0)
        m_err << "cellvane-cli: " << rows.journaled << " rows are not in the database yet; they wait in "
              << rows.journalPath << " and go in at the next start\n";
    const qint64 lost = rows.lost + rows.memoryOnly;
    if (lost > 0)
        m_err << "cellvane-cli: " << lost << " answered polls were not recorded ("
              << (rows.memoryOnly > 0
                      ? QStringLiteral("the journal could not be written")
                      : QStringLiteral("dropped beyond the spool bound or refused by the table"))
              << ")\n";
    m_err.flush();
    return lost > 0 && code == Ok ? RowsLost : code;
}

// QCoreApplication::exit() has no effect on a loop that has not started yet. A stop that came
// before this point would be forgotten and exec() would wait on, hence the look at the flag.
int CliApp::runLoop()
{
    return m_stopRequested ? Ok : QCoreApplication::exec();
}

// Returns false when the database is not open, but monitor() and download() carry on regardless:
// the message tells the user where the rows wait meanwhile.
bool CliApp::openDatabase()
{
    // Connected before the opening, since the replacement of a damaged file can be announced while
    // it runs.
    connect(&m_engine, &Engine::databaseReplaced, this, [this](const QString &path, const QString &aside) {
        m_err << "cellvane-cli: " << path << " was damaged: it is kept as " << aside
              << ", and a new database file takes the rows\n";
        m_err.flush();
    });
    const QString status = StatusTexts::databaseOpening(m_engine.openDatabase());
    if (m_engine.database() && m_engine.database()->isOpen())
        return true;
    // A server's own error text is preferred when there is a database object; otherwise the
    // opening's status text has to do.
    if (m_database.isServer())
        m_err << "cellvane-cli: the database " << m_database.server() << " cannot be opened ("
              << (m_engine.database() ? m_engine.database()->lastError() : status.trimmed())
              << "): rows wait in a local spool and are sent in order once it can\n";
    else
        m_err << "cellvane-cli: the database " << Database::filePath(m_dir) << " cannot be written ("
              << status.trimmed() << "): rows wait in the journal beside it until it can\n";
    m_err.flush();
    return false;
}

// True also when publishing is switched off, so false means only that it was wanted and could not
// start. The message handler is connected before start(), so what the bridge reports while
// starting is printed.
bool CliApp::startPublishing()
{
    const MqttSettings mqtt = MqttSettings::load(IniFile(settingsFile(m_dir)));
    if (!mqtt.enabled)
        return true;
    // A child of the engine: it says every pack and the station offline when the engine goes.
    auto *bridge = new MqttBridge(mqtt, m_engine);
    connect(bridge, &MqttBridge::message, this, [this](const QString &text) {
        m_err << "cellvane-cli: " << text << '\n';
        m_err.flush();
    });
    if (bridge->start())
        return true;
    // Deleted here so that a bridge that failed to start does not live on with the engine.
    delete bridge;
    return false;
}

// Builds the packs to poll from --port and --pack, or from COMLIST.INI when no port is given.
// Nullopt means that the file cannot be opened or the options are malformed, and the caller words
// the error; an empty roster means the file was read but is unusable, and the reason is already
// printed.
std::optional<DeviceRoster> CliApp::rosterFrom(const QCommandLineParser &args)
{
    const QStringList ports = portValues(args);
    const QStringList packs = args.values(QStringLiteral("pack"));
    if (ports.isEmpty()) {
        DeviceListFile::LoadResult file;
        DeviceRoster saved = DeviceRoster::load(m_dir + QStringLiteral("COMLIST.INI"), true, &file);
        if (file.error == DeviceListFile::Error::CannotOpen)
            return std::nullopt;
        bool usable = false;
        // The file is read a second time here, because the check needs its raw lines with their
        // numbers and not the roster made from them.
        const QStringList unknown = unknownEntries(m_dir + QStringLiteral("COMLIST.INI"), &usable);
        if (!unknown.isEmpty()) {
            m_err << "cellvane-cli: "
                  << (usable ? "entries skipped, they name no pack (Pack1 .. Pack247):\n  "
                             : "COMLIST.INI names no pack to poll on a port (Pack1 .. Pack247):\n  ")
                  << unknown.join(QStringLiteral("\n  ")) << '\n';
            m_err.flush();
        }
        if (!usable)
            return DeviceRoster {};
        return saved;
    }
    // Ports and pack lists are paired by position: --port A --pack 1,2 --port B --pack 5 gives A
    // the packs 1 and 2 and B the pack 5. Unequal counts cannot be paired.
    if (packs.size() != ports.size())
        return std::nullopt;
    DeviceRoster roster;
    for (int i = 0; i < ports.size(); ++i) {
        for (const QString &pack : packs.at(i).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!DeviceAddress::busAddress(pack))
                return std::nullopt;
            roster.addPack(ports.at(i), DeviceAddress::packNodeText(pack.trimmed().toInt()), true);
        }
    }
    return roster;
}

// ---- search

int CliApp::search(const QCommandLineParser &args)
{
    // Without --port the system's ports are searched, along with the configured extra ones.
    const QStringList ports = args.isSet(QStringLiteral("port"))
        ? portValues(args)
        : PortList::systemPorts(m_settings.extraPorts);
    const std::optional<int> first = numberOption(args, QStringLiteral("first"), 1, 1, 247);
    const std::optional<int> last = numberOption(args, QStringLiteral("last"), 16, 1, 247);
    // The defaults take part in the comparison: --first 20 alone leaves last at 16 and is refused,
    // so --last has to be given with it.
    if (!first || !last || *last < *first)
        return fail(QStringLiteral("--first and --last are pack addresses 1..247, first <= last"), Usage);
    if (ports.isEmpty())
        return fail(QStringLiteral("no serial port to search: give --port or set [MONITOR] ExtraPorts"));

    // The handlers below hold references to this set and to the count, so the loop has to run
    // within this call. A set counts a port once however often it fails, which the comparison with
    // the number of ports relies on.
    QSet<QString> failedPorts;
    connect(&m_engine, &Engine::portFailed, this, [&](const QString &port, const QString &reason) {
        failedPorts.insert(port);
        m_err << "cellvane-cli: cannot open " << port << ": " << reason << '\n';
        m_err.flush();
    });
    // One tab-separated line for each pack, flushed at once so that a reader of a pipe sees packs
    // as they are found. The identity fields are looked up at that moment.
    connect(&m_engine, &Engine::packFound, this, [this](const QString &port, int address) {
        const QString pack = QString::number(address);
        const IdentityList &ids = m_engine.identities();
        m_out << port << '\t' << DeviceAddress::packNodeText(address) << '\t'
              << ids.lookup(port, pack, QStringLiteral("Module")) << '\t'
              << ids.lookup(port, pack, QStringLiteral("VER")) << '\t'
              << ids.lookup(port, pack, QStringLiteral("ISDN")) << '\n';
        m_out.flush();
    });
    // What each port gave, after the packs: found, answered badly and how, silent.
    connect(&m_engine, &Engine::searchSummarised, this, [this](const SearchSummary &summary) {
        for (const SearchSummary::Port &port : summary.ports)
            m_err << OutcomeTexts::searchPort(port).en << '\n';
        m_err.flush();
    });
    int found = 0;
    connect(&m_engine, &Engine::searchFinished, this, [&found](int count, const DeviceRoster &) {
        found = count;
        QCoreApplication::exit(Ok);
    });
    m_engine.search(ports, *first, *last);
    runLoop();
    // Checked before the count, so that an interrupted search is not reported as "no pack
    // answered". It also leaves without saving a partial list.
    if (m_stopRequested)
        return Failed;
    if (found == 0) {
        return fail(failedPorts.size() == ports.size() ? QStringLiteral("no port could be opened")
                                                       : QStringLiteral("no pack answered"));
    }
    m_err << found << " packs found\n";
    // Writes the file that rosterFrom() reads when monitor is started without --port.
    if (args.isSet(QStringLiteral("save"))) {
        QString error;
        const QString path = m_dir + QStringLiteral("COMLIST.INI");
        if (!m_engine.saveRoster(path, &error))
            return fail(QStringLiteral("cannot save ") + path + QStringLiteral(": ") + error);
        m_err << "saved " << path << '\n';
    }
    return Ok;
}

// ---- monitor

void CliApp::printTable()
{
    // On a terminal the new table replaces the last one: the escape moves the cursor up by the
    // lines printed before and clears from there. Three packs take 4 lines with the header, or 8
    // with the link table. Elsewhere the tables follow each other with a blank line between them.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_terminal && m_printedLines > 0)
        m_out << "\x1b[" << m_printedLines << "F\x1b[J";
    m_out << PackLine::header() << '\n';
    for (const QString &entry : std::as_const(m_order))
        m_out << m_lines.at(entry).text(now) << '\n';
    m_printedLines = int(m_order.size()) + 1;
    if (m_stats) {
        m_out << PackLine::linkHeader() << '\n';
        for (const QString &entry : std::as_const(m_order))
            m_out << m_lines.at(entry).linkText() << '\n';
        m_printedLines += int(m_order.size()) + 1;
    }
    if (!m_terminal)
        m_out << '\n';
    m_out.flush();
}

int CliApp::monitor(const QCommandLineParser &args)
{
    // Polls the roster's packs until --cycles is reached or a stop is asked for, and prints either
    // the table once a tick or JSON lines. Engine signals update the PackLine objects in m_lines;
    // printing reads them from there.
    const std::optional<DeviceRoster> roster = rosterFrom(args);
    if (!roster) {
        return fail(args.isSet(QStringLiteral("port"))
                        ? QStringLiteral("give one --pack list (addresses 1..247) after each --port")
                        : QStringLiteral("no device list ") + m_dir
                            + QStringLiteral("COMLIST.INI: run search --save, or give --port and --pack"),
                    args.isSet(QStringLiteral("port")) ? Usage : Failed);
    }
    if (roster->checkedDevices().isEmpty())
        return fail(QStringLiteral("no pack to monitor"));
    const std::optional<int> cycles = numberOption(args, QStringLiteral("cycles"), 0, 1, INT_MAX);
    // The upper bound is one day: 24 * 3600 * 1000 = 86400000 ms.
    const std::optional<int> cycle
        = numberOption(args, QStringLiteral("cycle"), m_settings.timing.pollCycle, 50, 86400000);
    if (!cycles || !cycle)
        return fail(QStringLiteral("--cycles is a count from 1, --cycle a period of 50 ms or more"), Usage);
    m_json = args.isSet(QStringLiteral("json"));
    m_stats = args.isSet(QStringLiteral("stats"));

    TimingSettings timing = m_settings.timing;
    timing.pollCycle = *cycle;
    m_engine.setTiming(timing);
    m_engine.setRoster(*roster);
    // m_order keeps the roster's order for printing, while m_lines finds a pack's line by the same
    // entry text.
    for (const QString &entry : roster->checkedDevices()) {
        m_order << entry;
        m_lines.emplace(entry,
                        PackLine(DeviceAddress::PortOfDevice(entry), DeviceAddress::PackOfDevice(entry)));
    }
    openDatabase();
    if (!startPublishing()) {
        m_engine.shutdown();
        return Failed;
    }

    // Signals name a pack by port and address, but m_lines is keyed by the roster's entry text.
    // The key must be built exactly alike or updates find no line and are dropped.
    const auto entryOf = [](const QString &port, const QString &pack) {
        return DeviceAddress::checkedEntry(port, DeviceAddress::packNodeText(pack.toInt()));
    };
    connect(&m_engine, &Engine::packValues, this, [&](const DecodedValues &values) {
        const auto line = m_lines.find(entryOf(values.originPort(), values.originPack()));
        if (line != m_lines.end())
            line->second.replied(values, values.receivedAt());
    });
    connect(&m_engine, &Engine::linkFiguresChanged, this,
            [&](const QString &port, const QString &pack, const LinkFigures &figures) {
                if (const auto line = m_lines.find(entryOf(port, pack)); line != m_lines.end())
                    line->second.setLinkFigures(figures);
            });
    connect(&m_engine, &Engine::packPolled, this,
            [&](const QString &port, const QString &pack, bool replied, bool offline, int) {
                const auto line = m_lines.find(entryOf(port, pack));
                if (line == m_lines.end())
                    return;
                // The state is set before printJson(), which copies the line as it stands; the
                // other way round the JSON would show the state of the poll before.
                line->second.setOnline(!offline);
                if (m_json)
                    printJson(line->second, replied, false);
            });
    // A tick's JSON lines wait until its rows are put away: then they can say where. The table does not ask
    // (the recording thread then has nothing to answer).
    if (m_json) {
        // Starts a new batch at the end of each tick, so that the finished one can wait for its
        // rows while later polls collect in the new one.
        connect(&m_engine, &Engine::tickFinished, this, [this] { m_heldJson.emplace_back(); });
        connect(&m_engine, &Engine::rowsPutAway, this,
                [this](const HistoryRecorder::Summary &rows) { printHeldJson(rows, false); });
    }
    // A reply after its wait is stored like any other: the JSON reader gets its values too.
    connect(&m_engine, &Engine::lateReplyDecoded, this, [&](const QString &port, const QString &pack) {
        if (const auto line = m_lines.find(entryOf(port, pack)); m_json && line != m_lines.end())
            printJson(line->second, true, true);
    });
    QSet<QString> failedPorts;
    // The set is emptied at each tick, so a port's failure is printed at most once a tick.
    connect(&m_engine, &Engine::portFailed, this, [&](const QString &port, const QString &reason) {
        if (!failedPorts.contains(port))
            m_err << "cellvane-cli: cannot open " << port << ": " << reason << '\n';
        failedPorts.insert(port);
        m_err.flush();
    });
    connect(&m_engine, &Engine::portRestored, this, [this](const QString &port) {
        m_err << "cellvane-cli: " << port << " is open again\n";
        m_err.flush();
    });
    int ticks = 0;
    // runLoop()'s result is not used, so a failure inside the loop reaches the end of monitor()
    // through this variable.
    int code = Ok;
    connect(&m_engine, &Engine::tickFinished, this, [&] {
        ++ticks;
        if (!m_json)
            printTable();
        // Only the first tick can end the run for lack of ports. Later a port that drops out is
        // waited for, and portRestored tells when it is back. With --cycles absent the limit is 0
        // and the second branch never applies.
        if (ticks == 1 && failedPorts.size() == roster->portNames().size()) {
            code = fail(QStringLiteral("no port could be opened"));
            m_engine.shutdown();
            QCoreApplication::exit(code);
        } else if (*cycles > 0 && ticks >= *cycles) {
            m_engine.shutdown();
            QCoreApplication::exit(Ok);
        }
        failedPorts.clear();
    });
    // From here until the loop ends, requestStop() lets the exchanges in progress finish first.
    m_monitoring = true;
    m_engine.startMonitoring();
    m_engine.pollOnce();
    runLoop();
    m_monitoring = false;
    // Reporting comes first because it shuts the engine down; only then does the summary say where
    // the last rows ended up, which the remaining JSON lines have to state.
    const int exitCode = reportRecording(code);
    printHeldJson(m_engine.recordingSummary(), true);
    return exitCode;
}

// Prints nothing yet: it takes a snapshot of the line and puts it into the newest batch, for
// printHeldJson() to write once the place of the rows is known. m_heldJson must hold at least one
// batch here.
void CliApp::printJson(const PackLine &line, bool replied, bool late)
{
    JsonLine object = line.json(QDateTime::currentMSecsSinceEpoch());
    // Each line that says "replied" is a row of the history; "row" says where it is.
    object.insert(QLatin1StringView("replied"), replied);
    // The cause belongs to a poll that failed, not to a reply that came after its wait.
    if (replied)
        object.remove(QLatin1StringView("cause"));
    if (late)
        object.insert(QLatin1StringView("late"), true);
    if (m_stats)
        object.insert(QLatin1StringView("link"), line.linkJson());
    m_heldJson.back().push_back({ std::move(object), replied });
}

// Writes the oldest finished batch, or with `all` every batch. One word serves for all replied
// lines written in a call, and the worst case wins: a single row held only in memory makes it
// "memory", even if others are journaled.
void CliApp::printHeldJson(const HistoryRecorder::Summary &rows, bool all)
{
    const QString where = rows.memoryOnly > 0 ? QStringLiteral("memory")
        : rows.journaled > 0                  ? QStringLiteral("journaled")
                                              : QStringLiteral("stored");
    // The last batch is still being filled, so it is left alone unless `all` is set. With two
    // finished ticks and the open one, a call writes the first tick and leaves two batches.
    while (m_heldJson.size() > 1 || (all && !m_heldJson.empty())) {
        for (HeldJson &held : m_heldJson.front()) {
            if (held.replied)
                held.line.insert(QLatin1StringView("row"), where);
            m_out << held.line.toJson() << '\n';
        }
        m_heldJson.pop_front();
        if (!all)
            break;
    }
    // Keeps a batch in place for printJson(), which appends to the last one without a check.
    if (m_heldJson.empty())
        m_heldJson.emplace_back();
    m_out.flush();
}

// ---- download

int CliApp::download(const QCommandLineParser &args)
{
    // Reads a range of records from one pack, by default all of them, and stores those that are
    // new. The range is checked before the database or the port is touched.
    const QStringList ports = portValues(args);
    const QStringList packs = args.values(QStringLiteral("pack"));
    if (ports.size() != 1 || packs.size() != 1)
        return fail(QStringLiteral("download takes one --port and one --pack"), Usage);
    const std::optional<quint8> address = DeviceAddress::busAddress(packs.constFirst());
    if (!address)
        return fail(QStringLiteral("--pack is a bus address 1..247"), Usage);
    const std::optional<int> first
        = numberOption(args, QStringLiteral("first"), 1, 1, RegisterMap::MaxRecords);
    const std::optional<int> last
        = numberOption(args, QStringLiteral("last"), RegisterMap::MaxRecords, 1, RegisterMap::MaxRecords);
    if (!first || !last || *last < *first)
        return fail(QStringLiteral("--first and --last are records 1..%1, first <= last")
                        .arg(RegisterMap::MaxRecords),
                    Usage);
    openDatabase();

    const bool progressBar = Console::errorIsTerminal();
    // At least 1, as last is not below first, so the bar's division never meets a zero.
    const int total = *last - *first + 1;
    connect(&m_engine, &Engine::recordStarted, this, [&](int, int completed) {
        if (!progressBar)
            return;
        const int width = 40;
        // Whole-number share of the bar: 5 of 20 records give 5 * 40 / 20 = 10 marks and 30
        // blanks. The carriage return makes each bar overwrite the one before.
        const int filled = completed * width / total;
        m_err << "\r[" << QString(filled, QLatin1Char('#')) << QString(width - filled, QLatin1Char(' '))
              << "] " << completed << '/' << total;
        m_err.flush();
    });
    QString portError;
    connect(&m_engine, &Engine::portFailed, this,
            [&](const QString &, const QString &reason) { portError = reason; });
    int read = 0;
    int stored = 0;
    DownloadEnd ended;
    connect(&m_engine, &Engine::downloadFinished, this, [&](const DownloadEnd &end) {
        ended = end;
        read = end.read;
        stored = end.stored;
        QCoreApplication::exit(Ok);
    });
    const QString port = ports.constFirst();
    m_engine.startDownload({ port, QString::number(*address), *address }, *first, *last);
    runLoop();
    if (progressBar)
        m_err << '\n';
    if (ended.failed())
        return fail(port + QStringLiteral(" pack ") + QString::number(*address) + QStringLiteral(": ")
                    + failureText(ended));
    m_out << "read " << read << " records, stored " << stored << " new\n";
    m_out.flush();
    // An interrupted download still prints its counts but does not exit as a success, so a script
    // can tell that records may be missing.
    return m_stopRequested ? Failed : Ok;
}

// ---- export

int CliApp::exportTable(const QCommandLineParser &args)
{
    // Options are all checked before a database is opened, so a usage error has no side effects.
    const QString out = args.value(QStringLiteral("out"));
    if (out.isEmpty())
        return fail(QStringLiteral("export needs --out FILE"), Usage);
    // The file name's ending alone chooses the format; there is no separate option for it.
    const std::optional<TableExporter::Format> format = TableExporter::formatOfName(out);
    if (!format)
        return fail(QStringLiteral("--out must end in .csv, .xlsx, .txt, .htm or .rtf"), Usage);
    const QString tableName = args.isSet(QStringLiteral("table")) ? args.value(QStringLiteral("table"))
                                                                  : QStringLiteral("history");
    if (tableName != u"history" && tableName != u"records")
        return fail(QStringLiteral("--table is history or records"), Usage);
    std::optional<std::pair<QDate, QDate>> days;
    if (args.isSet(QStringLiteral("from")) || args.isSet(QStringLiteral("to"))) {
        const QDate from = QDate::fromString(args.value(QStringLiteral("from")), Qt::ISODate);
        const QDate to = QDate::fromString(args.value(QStringLiteral("to")), Qt::ISODate);
        // A missing option parses as an invalid date, so giving only one of the two is refused
        // here as well.
        if (!from.isValid() || !to.isValid())
            return fail(QStringLiteral("--from and --to are days yyyy-MM-dd, both given"), Usage);
        days = std::pair { from, to };
    }
    // Left empty, the address and station do not narrow the query.
    std::optional<QString> address;
    if (args.isSet(QStringLiteral("address")))
        address = args.value(QStringLiteral("address"));
    std::optional<QString> station;
    if (args.isSet(QStringLiteral("station"))) {
        if (!m_database.isServer())
            return fail(
                QStringLiteral("--station reads a central server; the local database has one station"),
                Usage);
        station = args.value(QStringLiteral("station"));
    }

    // Names the source in the messages as well. Only a local database is a file whose existence
    // can be checked, so the check below leaves a server out.
    const QString path = m_database.isServer() ? m_database.server() : Database::filePath(m_dir);
    if (!m_database.isServer() && !QFileInfo::exists(path))
        return fail(QStringLiteral("no database ") + path);
    // Declared before the model, which holds a pointer to it, so that it is destroyed after the
    // model.
    Database database;
    if (!(m_database.isServer() ? database.openConfigured(m_dir, m_database) == Database::Opening::Opened
                                : database.open(path)))
        return fail(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + database.lastError());
    LazySqlModel model;
    model.setDatabase(&database);
    const QString table
        = tableName == u"history" ? QStringLiteral("WorkTable") : QStringLiteral("WorkTableLog");
    if (!model.setQuery(HistoryFilter::query(table, days, address, station)))
        return fail(QStringLiteral("cannot read ") + table + QStringLiteral(": ") + model.lastError());
    // Every column is exported, in the order of the query.
    QList<int> columns;
    for (int c = 0; c < model.columnCount(); ++c)
        columns << c;
    const TableExporter::Result result = model.exportRows(*format, out, model.columnNames(), columns);
    if (!result.ok)
        return fail(QStringLiteral("cannot write ") + out + QStringLiteral(": ") + result.error);
    m_out << "wrote " << model.rowCount() << " rows to " << out << '\n';
    return Ok;
}

// ---- params

int CliApp::params(const QStringList &positional, const QCommandLineParser &args)
{
    ParamsCommand command(m_dir, m_settings, m_engine, m_out, m_err, [this] { return m_stopRequested; });
    // The command's requests end in signals: the event loop runs until it has its exit code (or a second
    // Ctrl+C ends the program).
    std::optional<int> code;
    bool looping = false;
    // A coroutine lambda's captures live in the lambda object and not in the coroutine's frame, so
    // it is kept in a named variable while the coroutine runs. A temporary called on the spot
    // would leave the captures dangling after the first wait.
    const auto finish = [&]() -> Task<> {
        code = co_await command.run(positional, args, rosterFrom(args));
        // A command that never has to wait finishes before the loop exists, and then there is
        // nothing to exit; the code already being set keeps exec() from starting.
        if (looping)
            QCoreApplication::exit(*code);
    };
    const Task<> running = finish();
    if (!code) {
        looping = true;
        QCoreApplication::exec();
    }
    // The code is still empty when something other than the command ended the loop, and that
    // counts as a failure.
    return code.value_or(Failed);
}
