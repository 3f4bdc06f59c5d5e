// cellvane-sim: plays packs on pseudo-terminals (or a serial device, or as network gateways) until SIGINT or
// SIGTERM.

#include "PackSimulator.h"
#include "SimListener.h"
#include "base/StopSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace {

// Returns the addresses in the order typed, or nothing as soon as one part is bad: "1, 3" gives 1
// and 3, while "0", "248", "1,1" and "1,x" are rejected. The range is that of single Modbus
// devices, with 0 being the broadcast address. Empty parts are skipped, so "1,,3" passes.
std::optional<QList<int>> parseAddresses(const QString &text)
{
    QList<int> addresses;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int address = part.trimmed().toInt(&ok);
        if (!ok || address < 1 || address > 247 || addresses.contains(address))
            return std::nullopt;
        addresses.append(address);
    }
    // Text such as "," has no parts at all, so the loop rejects nothing and this check has to, or
    // the port would get no packs.
    if (addresses.isEmpty())
        return std::nullopt;
    return addresses;
}

// PORT:ADDR:KIND[:ARG], PORT counted from 1.
QString applyFault(PackSimulator &sim, const QString &fault)
{
    const QStringList parts = fault.split(QLatin1Char(':'));
    if (parts.size() < 3 || parts.size() > 4)
        return QStringLiteral("--fault %1: expected PORT:ADDR:KIND[:ARG]").arg(fault);
    bool okPort = false;
    bool okAddress = false;
    const int port = parts[0].toInt(&okPort);
    const int address = parts[1].toInt(&okAddress);
    // The simulator counts ports from 0, hence the -1. The lookup runs only when both numbers were
    // read, because a failed toInt() leaves 0 and would ask for port -1.
    SimPack *pack = okPort && okAddress ? sim.findPack(port - 1, address) : nullptr;
    if (!pack)
        return QStringLiteral("--fault %1: no pack %2 on port %3").arg(fault, parts[1], parts[0]);
    // Stays empty when only three parts are given, so that apply() can tell a missing argument
    // from an argument of 0.
    std::optional<int> arg;
    if (parts.size() == 4) {
        bool ok = false;
        arg = parts[3].toInt(&ok);
        if (!ok)
            return QStringLiteral("--fault %1: the argument is not a number").arg(fault);
    }
    // The kind and its argument are judged by the pack's own fault switches. Their message, empty
    // on success, is passed on with the option text in front so the user sees which --fault
    // failed.
    const QString error = pack->faults().apply(parts[2], arg, address);
    return error.isEmpty() ? QString() : QStringLiteral("--fault %1: %2").arg(fault, error);
}

// PORT:KIND[:ARG] for a network port, PORT counted from 1: refuse, drop:N (replies), delay:MS.
QString applyNetworkFault(PackSimulator &sim, const QString &fault)
{
    const QStringList parts = fault.split(QLatin1Char(':'));
    bool okPort = false;
    const int port = parts.value(0).toInt(&okPort);
    if (parts.size() < 2 || parts.size() > 3 || !okPort)
        return QStringLiteral("--net-fault %1: expected PORT:KIND[:ARG]").arg(fault);
    // The range check has to come before port(), which gets the zero-based index. A number out of
    // range and a port without a listener both end up as null and share one message.
    SimListener *listener = port >= 1 && port <= sim.portCount() ? sim.port(port - 1).listener() : nullptr;
    if (!listener)
        return QStringLiteral("--net-fault %1: port %2 is no network port").arg(fault, parts[0]);
    // At first this says that an argument is present, then that it is a number. "2:drop:3" ends
    // with true and 3, "2:drop" with false and 0, so the latter falls through to the list of
    // kinds.
    bool ok = parts.size() == 3;
    const int arg = ok ? parts[2].toInt(&ok) : 0;
    const QString &kind = parts[1];
    // This kind takes no argument, so "2:refuse:1" is an error. A drop count has to be at least 1,
    // whereas a delay of 0 is accepted.
    if (kind == QStringLiteral("refuse") && parts.size() == 2)
        listener->setRefusing(true);
    else if (kind == QStringLiteral("drop") && ok && arg > 0)
        listener->setDropAfter(arg);
    else if (kind == QStringLiteral("delay") && ok && arg >= 0)
        listener->setDelayMs(arg);
    else
        return QStringLiteral("--net-fault %1: kinds are refuse, drop:N, delay:MS").arg(fault);
    return {};
}

// Returns the exit code, so that main() can report and leave in one statement. The text goes to
// stderr, which keeps stdout for the list of ports.
int fail(const QString &message)
{
    QTextStream(stderr) << "cellvane-sim: " << message << Qt::endl;
    return 1;
}

} // namespace

// Checks the options first, then opens the ports, freezes packs, applies faults, prints the paths
// and enters the event loop. Freezing and faults look up packs by port and address, so they can
// only follow the loop that adds the ports. The paths come last, so whoever waits for them finds
// the faults already set.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cellvane-sim"));
    // SIGINT and SIGTERM (Ctrl+C on Windows) end the event loop, so the links are removed on the way out.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, [] { QCoreApplication::quit(); });

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("MODBUS RTU pack simulator: answers as battery packs on pseudo-terminals."));
    parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("One simulated port with packs at these addresses (repeatable), e.g. 1,3."),
        QStringLiteral("addresses"));
    const QCommandLineOption cellsOption(QStringLiteral("cells"),
                                         QStringLiteral("Series cells per pack: 15 or 16."),
                                         QStringLiteral("n"), QStringLiteral("16"));
    const QCommandLineOption recordsOption(QStringLiteral("records"),
                                           QStringLiteral("Stored records per pack, 0 to 640."),
                                           QStringLiteral("n"), QStringLiteral("120"));
    const QCommandLineOption baudOption(
        QStringLiteral("baud"),
        QStringLiteral(
            "Pace requests and replies by their wire time at this baud rate (line speed with --device)."),
        QStringLiteral("rate"));
    const QCommandLineOption deviceOption(
        QStringLiteral("device"),
        QStringLiteral("Use this serial device for the first port instead of a pseudo-terminal."),
        QStringLiteral("path"));
    const QCommandLineOption linkOption(
        QStringLiteral("link"),
        QStringLiteral("Create DIR/port1, DIR/port2, ... as links to the port paths."),
        QStringLiteral("dir"));
    const QCommandLineOption faultOption(
        QStringLiteral("fault"),
        QStringLiteral(
            "Switch a fault on (repeatable): PORT:ADDR:KIND[:ARG], PORT counted from 1; kinds: %1.")
            .arg(SimFaults::kindsHelp()),
        QStringLiteral("port:addr:kind[:arg]"));
    const QCommandLineOption tcpOption(
        QStringLiteral("tcp"),
        QStringLiteral(
            "Serve the next port as a serial device server (RTU frames over TCP) on HOST:PORT "
            "instead of a pseudo-terminal (repeatable; the ports in order; PORT 0 takes a free one)."),
        QStringLiteral("host:port"));
    const QCommandLineOption mbtcpOption(
        QStringLiteral("mbtcp"),
        QStringLiteral("Serve the next port as a Modbus TCP gateway on HOST:PORT (repeatable, as --tcp)."),
        QStringLiteral("host:port"));
    const QCommandLineOption netFaultOption(
        QStringLiteral("net-fault"),
        QStringLiteral("A network port's fault (repeatable): PORT:refuse, PORT:drop:N (close the connection "
                       "after N replies), PORT:delay:MS (every reply held back)."),
        QStringLiteral("port:kind[:arg]"));
    const QCommandLineOption frozenOption(
        QStringLiteral("frozen"),
        QStringLiteral("Every pack keeps its live values as they start (for comparing recordings)."));
    parser.addOptions({ frozenOption, portOption, cellsOption, recordsOption, baudOption, deviceOption,
                        linkOption, faultOption, tcpOption, mbtcpOption, netFaultOption });
    // Handles --help and unknown options itself by printing and ending the program, so the code
    // below sees only options declared above.
    parser.process(app);

    bool ok = false;
    // The default "16" passes through the same check as a typed value.
    const int cells = parser.value(cellsOption).toInt(&ok);
    if (!ok || (cells != 15 && cells != 16))
        return fail(QStringLiteral("--cells must be 15 or 16"));
    const int records = parser.value(recordsOption).toInt(&ok);
    if (!ok || records < 0 || records > SimPack::MaxRecords)
        return fail(QStringLiteral("--records must be between 0 and 640"));
    // 0 means that --baud was not given, which is why a typed 0 is refused below.
    int baud = 0;
    if (parser.isSet(baudOption)) {
        baud = parser.value(baudOption).toInt(&ok);
        if (!ok || baud <= 0)
            return fail(QStringLiteral("--baud must be a positive number"));
    }

    // Without --port there is a single port with one pack at address 1.
    QStringList portSpecs = parser.values(portOption);
    if (portSpecs.isEmpty())
        portSpecs << QStringLiteral("1");
    // --tcp and --mbtcp in the order given, one port each.
    QStringList listens;
    {
        const QStringList tcp = parser.values(tcpOption);
        const QStringList mbtcp = parser.values(mbtcpOption);
        int nextTcp = 0;
        int nextMbtcp = 0;
        for (const QString &name : parser.optionNames()) {
            if (name == tcpOption.names().constFirst() && nextTcp < tcp.size())
                listens << QStringLiteral("tcp://") + tcp[nextTcp++];
            else if (name == mbtcpOption.names().constFirst() && nextMbtcp < mbtcp.size())
                listens << QStringLiteral("mbtcp://") + mbtcp[nextMbtcp++];
        }
    }
    // Listeners are handed out by port index, so a surplus one would be dropped without a word.
    // When --port is left out there is one port, and only one network option fits.
    if (listens.size() > portSpecs.size())
        return fail(QStringLiteral("more --tcp/--mbtcp than ports: add a --port ADDRESSES for each"));

    // Declared after the application object and so destroyed before it, both on an early return
    // and after the event loop ends.
    PackSimulator sim;
    for (int i = 0; i < portSpecs.size(); ++i) {
        const auto addresses = parseAddresses(portSpecs[i]);
        if (!addresses)
            return fail(QStringLiteral("--port %1: expected distinct addresses 1..247 separated by commas")
                            .arg(portSpecs[i]));
        SimPort::Options options;
        options.cells = cells;
        options.records = records;
        options.baud = baud;
        // Network options fill the ports from the first one on. With two ports and one --tcp, port
        // 1 listens and port 2 gets neither a listener nor a device. --device counts for the first
        // port alone, and only if no network option has taken it.
        if (i < listens.size())
            options.listen = listens[i];
        else if (i == 0)
            options.device = parser.value(deviceOption);
        // The number in the link name is the same PORT that --fault and --net-fault expect.
        if (parser.isSet(linkOption))
            options.linkPath = QDir(parser.value(linkOption)).filePath(QStringLiteral("port%1").arg(i + 1));
        SimPort &port = sim.addPort(*addresses, options);
        // Both are tested, so a port that is open but reports an error also ends the program.
        if (!port.isOpen() || !port.errorString().isEmpty())
            return fail(port.errorString());
    }
    if (parser.isSet(frozenOption)) {
        // Runs before exec(), so the event loop has not yet had a chance to change any live value.
        for (int i = 0; i < sim.portCount(); ++i) {
            for (int address : sim.port(i).addresses())
                sim.port(i).pack(address)->setLiveFrozen(true);
        }
    }
    // Faults are applied in the order given, and the first bad one ends the program before any
    // path is printed.
    for (const QString &fault : parser.values(faultOption)) {
        if (const QString error = applyFault(sim, fault); !error.isEmpty())
            return fail(error);
    }
    for (const QString &fault : parser.values(netFaultOption)) {
        if (const QString error = applyNetworkFault(sim, fault); !error.isEmpty())
            return fail(error);
    }

    // Qt::endl flushes after each port, so a script reading through a pipe gets the paths before
    // exec() blocks. A line ends like "packs 1,3".
    QTextStream out(stdout);
    for (int i = 0; i < sim.portCount(); ++i) {
        QStringList addresses;
        for (int address : sim.port(i).addresses())
            addresses << QString::number(address);
        out << sim.port(i).path() << " packs " << addresses.join(QLatin1Char(',')) << Qt::endl;
    }

    // Blocks until quit() is called by the stop signal; the exit code is then 0.
    return QCoreApplication::exec();
}
