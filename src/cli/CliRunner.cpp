/*
 * Turns a list of command-line words into one run of a CliApp command and hands back its exit
 * code. The options of all the commands sit in a single parser, which is checked first for syntax,
 * then for --help, then for the number of command words. After that the data folder is settled,
 * since CliApp is built on it, and the stop signals and the verbose log are attached before the
 * command starts. The parser then goes to the chosen command, which reads its own options from it.
 * Help goes to the output stream and every complaint here to the error stream.
 */
#include "cli/CliRunner.h"

#include "base/StopSignals.h"
#include "cli/CliApp.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

namespace {

// Becomes part of the parser's description, so --help prints it above the generated option list.
// The text is kept by hand: an option added below appears in that list by itself, but here only
// when it is written in.
const char *const Usage = R"(Commands:
  search    probe the ports for packs and print what answers
            [--port P]... [--first N] [--last N] [--save]
  monitor   poll every pack of COMLIST.INI (or the --port/--pack given), record into DATA/WORK.mdb
            and show them; Ctrl+C or SIGTERM ends it with every row committed
            [--port P --pack N[,N...]]... [--json] [--stats] [--cycles N] [--cycle MS]
  download  read a range of a pack's stored records into DATA/WORK.mdb
            --port P --pack N [--first N] [--last N]
  export    write the history (WorkTable) or the downloaded records (WorkTableLog) to a file
            --out FILE [--table history|records] [--address PORT_N] [--from yyyy-MM-dd] [--to yyyy-MM-dd]
            [--station NAME] (a central server: only the rows this station wrote)
            (the format follows the file's extension: csv, xlsx, txt, htm, rtf)
  params read   a pack's protection thresholds as a profile file (on standard output without --out)
            --port P --pack N [--out FILE]
  params diff   compare a pack with a profile: exit 0 equal, 1 different (listed), 2 cannot tell
            --port P --pack N FILE
  params apply  check, write and verify a profile on one pack or every pack of COMLIST.INI, asking for
            the operation password on the terminal (no echo) unless --password-file is given
            FILE (--port P --pack N | --all) [--password-file F] [--any-model]
            (a pack that names another model than the profile's is skipped unless --any-model)
)";

} // namespace

// The early returns run from cheapest to costliest, so a wrong option, a help request, a bad word
// count or a missing folder ends the run before a CliApp exists. Only an unknown command name is
// found after it has been built.
int CliRunner::run(const QStringList &arguments, QTextStream &out, QTextStream &err, StopSignals *stopSignals)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("CELLVANE without a window.\n\n")
                                     + QString::fromUtf8(Usage));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("search, monitor, download, export or params"));
    // An entry with a third string takes a value; one without is a flag that is either set or not.
    // The parser ties no option to a command, so "search --json" gets through parse() and it is
    // left to the command which options it looks at.
    parser.addOptions({
        { QStringLiteral("dir"),
          QStringLiteral("Folder of cellvane.INI, COMLIST.INI and DATA (default: beside the program)."),
          QStringLiteral("DIR") },
        { QStringLiteral("port"),
          QStringLiteral("A serial port, or a network line tcp://HOST:PORT (RTU over TCP) or "
                         "mbtcp://HOST:PORT (Modbus TCP); repeatable."),
          QStringLiteral("PORT") },
        { QStringLiteral("pack"), QStringLiteral("Pack addresses on the port before it, comma-separated."),
          QStringLiteral("N") },
        { QStringLiteral("first"), QStringLiteral("First address (search) or record (download)."),
          QStringLiteral("N") },
        { QStringLiteral("last"), QStringLiteral("Last address (search) or record (download)."),
          QStringLiteral("N") },
        { QStringLiteral("save"), QStringLiteral("search: save what was found as COMLIST.INI.") },
        { QStringLiteral("json"),
          QStringLiteral(
              "monitor: one JSON object per pack and poll instead of the table "
              "(\"replied\": the pack answered, a row of the history; \"row\": stored, journaled (in the "
              "journal, into the database at the latest at the next start) or memory (lost if the "
              "program ends now); \"late\": a reply after its wait). Exit code 3: answered polls "
              "were not recorded.") },
        { QStringLiteral("stats"),
          QStringLiteral("monitor: also each pack's link figures (polls, replies, time-outs, CRC errors, "
                         "foreign frames, median and highest reply time).") },
        { QStringLiteral("cycles"), QStringLiteral("monitor: stop after N poll cycles."),
          QStringLiteral("N") },
        { QStringLiteral("cycle"), QStringLiteral("monitor: poll cycle in ms (default: cellvane.INI)."),
          QStringLiteral("MS") },
        { QStringLiteral("out"), QStringLiteral("export, params read: the file to write."),
          QStringLiteral("FILE") },
        { QStringLiteral("all"), QStringLiteral("params apply: every pack of COMLIST.INI.") },
        { QStringLiteral("any-model"),
          QStringLiteral("params apply: write packs of another model than the profile's too.") },
        { QStringLiteral("password-file"),
          QStringLiteral("params apply: read the operation password from the first line of this file."),
          QStringLiteral("FILE") },
        { QStringLiteral("table"), QStringLiteral("export: history (default) or records."),
          QStringLiteral("TABLE") },
        { QStringLiteral("address"),
          QStringLiteral("export: only this pack (as in the Address column, PORT_N)."),
          QStringLiteral("ADDRESS") },
        { QStringLiteral("station"),
          QStringLiteral("export from a central server: only the rows of this station ([DATABASE] Station)."),
          QStringLiteral("NAME") },
        { QStringLiteral("from"), QStringLiteral("export: first day."), QStringLiteral("DATE") },
        { QStringLiteral("to"), QStringLiteral("export: last day."), QStringLiteral("DATE") },
        { QStringLiteral("verbose"), QStringLiteral("Print the communication log on standard error.") },
    });
    // parse() only reports, where QCommandLineParser::process() would print and end the process
    // itself. That keeps the exit code and the streams in the caller's hands, and it is why --help
    // is handled by hand below.
    if (!parser.parse(arguments)) {
        err << "cellvane-cli: " << parser.errorText() << "\nTry cellvane-cli --help\n";
        return CliApp::Usage;
    }
    // Comes before the command check so that a bare --help, with no command named, succeeds with 0
    // instead of being refused with 2.
    if (parser.isSet(QStringLiteral("help"))) {
        out << parser.helpText();
        return CliApp::Ok;
    }
    const QStringList positional = parser.positionalArguments();
    // Only params may be followed by more words: "params diff FILE" has three and passes, "search
    // COM3" has two and is refused with 2. How many words params itself needs is not checked here.
    if (positional.isEmpty() || (positional.size() != 1 && positional.constFirst() != u"params")) {
        err << "cellvane-cli: name one command: search, monitor, download, export or params\nTry "
               "cellvane-cli "
               "--help\n";
        return CliApp::Usage;
    }
    // Without --dir this asks QCoreApplication for the program's folder, so an application object
    // has to exist by then.
    QString dir = parser.isSet(QStringLiteral("dir")) ? parser.value(QStringLiteral("dir"))
                                                      : QCoreApplication::applicationDirPath();
    if (!QDir(dir).exists()) {
        err << "cellvane-cli: no folder " << dir << '\n';
        return CliApp::Failed;
    }
    // The closing slash is part of the contract with CliApp, which appends file names directly:
    // "/srv/line1" becomes "/srv/line1/", and settingsFile() makes "/srv/line1/cellvane.INI" of
    // it. Without it the name would run into the folder's.
    dir = QDir(dir).absolutePath() + QLatin1Char('/');

    CliApp cli(dir, out, err);
    // Connected before the command is called, because the command returns only when it is finished
    // and a stop has to reach it while it runs. The connection ends with `cli` when this function
    // returns.
    if (stopSignals)
        QObject::connect(stopSignals, &StopSignals::stopRequested, &cli, &CliApp::requestStop);
    if (parser.isSet(QStringLiteral("verbose")))
        cli.logVerbosely();
    // The names are compared exactly, so "Search" counts as unknown.
    const QString command = positional.constFirst();
    if (command == u"search")
        return cli.search(parser);
    if (command == u"monitor")
        return cli.monitor(parser);
    if (command == u"download")
        return cli.download(parser);
    if (command == u"export")
        return cli.exportTable(parser);
    // The word "params" is dropped, so the action is the first word of what is passed on. "params"
    // alone passes an empty list.
    if (command == u"params")
        return cli.params(positional.mid(1), parser);
    err << "cellvane-cli: unknown command " << command << "\nTry cellvane-cli --help\n";
    return CliApp::Usage;
}
