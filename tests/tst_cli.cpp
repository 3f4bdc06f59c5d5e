// cellvane-cli end to end against the simulator, its files and exit codes: its commands run in this
// process, and the executable itself where a signal or the process's end is what is tested.
#include "TestFiles.h"
#include "base/Language.h"
#include "cli/CliRunner.h"
#include "cli/PackLine.h"
#include "link/ModbusFrame.h"
#include "pack/ReplyDecoder.h"
#include "params/OperationPassword.h"
#include "params/ThresholdProfile.h"
#include "sim/PackSimulator.h"
#include "storage/Database.h"
#include "storage/HistoryRecorder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// What one run of the tool left behind, in the same form whether it ran as a process of its own or
// inside this one, so that the tests check both alike.
struct Run
{
    // Outside the 0..255 a process can exit with, so a run that crashed or was killed by a signal
    // never equals an expected code.
    int exitCode = -1;
    QString out;
    QString err;
};

// A temporary program folder with a simulator beside it. Commands reach the tool in two ways:
// start() and finish() run the executable, for tests that need a signal or a real process end,
// while run() calls the command code directly. Both add --dir, so settings, device list and
// database are those of this folder and no test sees another's files.
class CliFixture
{
public:
    CliFixture() { sim.setAdvanceInterval(0); }

    // Ends with a slash, because callers put the file name straight after it.
    QString dir() const { return m_dir.path() + QLatin1Char('/'); }

    // Starts the tool with --dir; the simulator keeps answering while it runs.
    std::unique_ptr<QProcess> start(QStringList args, const QString &workDir = {})
    {
        // If a failed check leaves the test before finish(), the pointer's end destroys the
        // QProcess, which kills a tool that still runs.
        auto process = std::make_unique<QProcess>();
        args << QStringLiteral("--dir") << dir();
        // An empty path leaves the tool in this process's own working directory.
        process->setWorkingDirectory(workDir);
        process->start(QStringLiteral(CELLVANE_CLI_PATH), args);
        return process;
    }
    // Waits for the end and collects what has not been read yet. The spy's wait runs the event
    // loop, which waitForFinished would block. Output that the test has already taken from the
    // process is not in the result, so such a test joins the two parts itself.
    Run finish(QProcess &process, int timeoutMs = 30000)
    {
        // A process that has already ended sends no further `finished`, and waiting for it would
        // use up the whole time-out.
        if (process.state() != QProcess::NotRunning) {
            QSignalSpy finished(&process, &QProcess::finished);
            if (!finished.wait(timeoutMs))
                process.kill();
        }
        // After a crash exitCode() means nothing, so -1 takes its place.
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                 QString::fromUtf8(process.readAllStandardOutput()),
                 QString::fromUtf8(process.readAllStandardError()) };
    }
    // Runs a command in this process, as the tool does (its options, its exit code), its output caught.
    Run run(const QStringList &args, const QString &workDir = {})
    {
        // The working directory belongs to the whole test process. It is put back after the
        // command, or later tests would resolve relative names in a folder that may be gone by
        // then.
        const QString before = QDir::currentPath();
        if (!workDir.isEmpty())
            QDir::setCurrent(workDir);
        Run result;
        {
            // The inner block ends both streams before the result is handed on, so whatever they
            // still held is in the strings by then.
            QTextStream out(&result.out);
            QTextStream err(&result.err);
            // The first argument stands for the program's name, as argv[0] does in a real start.
            result.exitCode = CliRunner::run(QStringList { QStringLiteral("cellvane-cli") } + args
                                                 + QStringList { QStringLiteral("--dir"), dir() },
                                             out, err);
        }
        QDir::setCurrent(before);
        return result;
    }

    // Counts through a connection of its own, so it sees what is stored in the file and not what a
    // recorder still holds. A database that does not open or a query that fails gives -1, which
    // cannot be mistaken for an empty table. The name goes into the SQL text because a table name
    // cannot be a bound value.
    int rows(const QString &table)
    {
        Database db;
        if (!db.open(Database::filePath(dir())))
            return -1;
        QSqlQuery q(db.connection());
        q.exec(QStringLiteral("select count(*) from ") + table);
        return q.next() ? q.value(0).toInt() : -1;
    }

    // What the parameter commands need beside the tool: the limits file, the settings file with the
    // operation password, and a file that holds that password.
    QString withPassword(const QString &password)
    {
        QFile::copy(QStringLiteral(CELLVANE_SOURCE_DIR "/data/Parameters.INI"), dir() + u"Parameters.INI"_qs);
        OperationPassword::storeInIni(dir() + u"cellvane.INI"_qs, password);
        const QString file = dir() + u"password.txt"_qs;
        // The file ends with a line break, as an editor leaves it; the runs that succeed with this
        // file show that the break is not taken as part of the password.
        writeAll(file, (password + u"\n"_qs).toUtf8());
        return file;
    }

    PackSimulator sim;

private:
    QTemporaryDir m_dir;
};

} // namespace

// Each slot is one test, and a slot ending in `_data` fills the table for the test of the same
// name, which then runs once per row. Every test that runs the tool makes its own CliFixture, so
// tests can run alone or in another order. Expected texts are compared word for word in many
// places: a changed message in the tool needs the same change here.
class tst_Cli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A --json line is what QJsonDocument's compact form makes of the same object, byte for byte: the key
    // order, numbers, escapes, a member given twice or taken out, an object inside.
    void jsonLineWrittenAsQJsonDocument_data()
    {
        QTest::addColumn<QJsonObject>("object");
        // Keys that are put in like the others and then taken out of both the line and the
        // reference object.
        QTest::addColumn<QStringList>("removed");
        QJsonObject numbers;
        // Whole numbers, fractions and sizes where the written form may change, such as to an
        // exponent. 9007199254740992 is 2 to the power of 53; above it a double no longer holds
        // every whole number, so the next one listed is 2 higher. Infinity and NaN have no JSON
        // form, and Qt writes null for them.
        const QList<double> values { 0,
                                     -0.0,
                                     1,
                                     42,
                                     52.92,
                                     -30.5,
                                     3.301,
                                     0.001,
                                     1e-7,
                                     2.5e-5,
                                     1.0 / 3,
                                     0.1 + 0.2,
                                     65535,
                                     100000,
                                     -100000,
                                     1e6,
                                     3e15,
                                     9007199254740992.0,
                                     9007199254740994.0,
                                     9.5e15,
                                     1e16,
                                     9999999999999998000.0,
                                     1e19,
                                     1e21,
                                     -1e300,
                                     123456789012,
                                     qInf(),
                                     qQNaN() };
        // Two digits with a leading zero keep the sorted keys in the order of the list, n00 to
        // n27. Unpadded, n10 would come before n2 and a difference would be harder to trace to its
        // value.
        for (qsizetype i = 0; i < values.size(); ++i)
            numbers.insert(u"n%1"_qs.arg(i, 2, 10, QChar(u'0')), values.at(i));
        QTest::newRow("numbers") << numbers << QStringList();
        // The text beyond the 16-bit range is two UTF-16 units but one character of four UTF-8
        // bytes. The lone and reversed surrogates have no valid UTF-8 form, so what is expected
        // there is whatever QJsonDocument puts in their place.
        QTest::newRow("texts") << QJsonObject { { u"plain"_qs, u"online"_qs },
                                                { u"empty"_qs, u""_qs },
                                                { u"quote"_qs, u"a \"b\" \\ c / d"_qs },
                                                { u"controls"_qs, u"\b\f\n\r\t\x01\x1f\x7f"_qs },
                                                { u"chinese"_qs, u"充电 3.301 V"_qs },
                                                { u"beyond"_qs, u"\U0001D11E"_qs },
                                                { u"nul"_qs, u"SN"_qs + QChar(0) + u"7"_qs },
                                                { u"lone high"_qs, u"a"_qs + QChar(0xD800) + u"b"_qs },
                                                { u"lone low"_qs, u"a"_qs + QChar(0xDC01) },
                                                { u"pair reversed"_qs,
                                                  QString() + QChar(0xDC00) + QChar(0xD800) } }
                               << QStringList();
        // QJsonObject sorts its members by key: once `cause` is out, the line has to read a,
        // age_s, online, port, replied, whatever order they are written in here.
        QTest::newRow("order, null, bools, a member taken out") << QJsonObject {
            { u"port"_qs, u"/dev/ttyUSB0"_qs }, { u"age_s"_qs, QJsonValue() },   { u"online"_qs, true },
            { u"replied"_qs, false },           { u"cause"_qs, u"time-out"_qs }, { u"a"_qs, 1 }
        } << QStringList { u"cause"_qs };
        QTest::newRow("an object inside") << QJsonObject { { u"link"_qs,
                                                             QJsonObject { { u"polls"_qs, 12 },
                                                                           { u"median_ms"_qs, 88.25 },
                                                                           { u"max_ms"_qs, QJsonValue() } } },
                                                           { u"pack"_qs, 3 } }
                                          << QStringList();
    }

    void jsonLineWrittenAsQJsonDocument()
    {
        QFETCH(QJsonObject, object);
        QFETCH(QStringList, removed);
        // The keys as JsonLine takes them: text that outlives it.
        std::vector<QByteArray> keys;
        keys.reserve(64);
        // The view points into the bytes kept in `keys`, not into the QString passed in, which may
        // be a temporary that is gone after the call.
        const auto keyOf = [&keys](const QString &key) {
            keys.push_back(key.toLatin1());
            return QLatin1StringView(keys.back());
        };
        // Builds the line member by member from a JSON object. A lambda cannot call itself by
        // name, so it gets itself as `self` to go down into an object inside.
        const auto lineOf = [&](const QJsonObject &from, const auto &self) -> JsonLine {
            JsonLine line;
            // Backwards, and each member twice with another value first: the order given must not show.
            for (auto it = from.end(); it != from.begin();) {
                // Stepping back comes before reading, since end() is not a member. An empty object
                // never enters the loop.
                --it;
                const QLatin1StringView key = keyOf(it.key());
                line.insert(key, u"first"_qs);
                const QJsonValue value = it.value();
                // The value's type picks the overload of insert. A null matches none of the tests
                // and ends in the last branch as an empty optional number, which has to be written
                // as null.
                if (value.isString())
                    line.insert(key, value.toString());
                else if (value.isDouble())
                    line.insert(key, value.toDouble());
                else if (value.isBool())
                    line.insert(key, value.toBool());
                else if (value.isObject())
                    line.insert(key, self(value.toObject(), self));
                else
                    line.insert(key, std::optional<double>());
            }
            return line;
        };
        JsonLine line = lineOf(object, lineOf);
        for (const QString &key : removed) {
            line.remove(keyOf(key));
            object.remove(key);
        }
        QCOMPARE(line.toJson(), QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    // A pack's line of the monitor's table, column by column.
    void tableLine()
    {
        PackLine line(u"/dev/ttyUSB0"_qs, u"3"_qs);
        line.setOnline(true);
        const QString port = u"/dev/ttyUSB0           "_qs;
        // A pack that is online but has not replied yet shows a dash for its first value and
        // blanks up to the state, with no age after it.
        QCOMPARE(line.text(QDateTime::currentMSecsSinceEpoch()),
                 port + u"   3        -"_qs + QString(47, u' ') + u"online"_qs);
        DecodedValues values;
        // Values 0 and 1 count thousandths: 53200 is shown as 53.200 and -1500 as -1.500. Value 26
        // is shown as four hexadecimal digits, so 0x0010 reads 0010.
        values.setValue(0, 53200);
        values.setValue(1, -1500);
        values.setValue(24, 87);
        values.setValue(20, 25);
        values.setValue(26, 0x0010);
        // Cell n is value n + 1. Cells 1 to 15 hold 3301 to 3315 and cell 16 holds 0, yet the line
        // must read 3.301..3.315: a cell at zero does not count as the lowest.
        for (int cell = 1; cell <= 16; ++cell)
            values.setValue(1 + cell, cell <= 15 ? 3300 + cell : 0);
        const QDateTime at = QDateTime::currentDateTime();
        line.replied(values, at);
        // The age is in whole seconds, cut and not rounded: 2999 ms after the reply still reads 2
        // s.
        QCOMPARE(line.text(at.addMSecs(2999).toMSecsSinceEpoch()),
                 port + u"   3   53.200    -1.500   87    3.301..3.315    25  0010  0000 online 2 s"_qs);
    }

    void searchSavesTheDeviceList()
    {
        CliFixture f;
        // The gap at address 2 matters: the search has to go on past a silent address to find pack
        // 3.
        const QString a = f.sim.addPort({ 1, 3 }).slavePath();
        const QString b = f.sim.addPort({ 2 }).slavePath();
        const Run run
            = f.run({ u"search"_qs, u"--port"_qs, a, u"--port"_qs, b, u"--last"_qs, u"4"_qs, u"--save"_qs });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(a + u"\tPack3\t"_qs), qPrintable(run.out));
        QFile list(f.dir() + u"COMLIST.INI"_qs);
        QVERIFY(list.open(QIODevice::ReadOnly));
        // The exact form of the device list: a port at the start of its line, its packs below it
        // behind a tab, and CR LF at each end. Other tests here write the same form by hand for
        // --all to read.
        QCOMPARE(list.readAll(), (a + u"\r\n\tPack1\r\n\tPack3\r\n"_qs + b + u"\r\n\tPack2\r\n"_qs).toUtf8());
    }

    void monitorStopsOnSigtermWithEveryRowCommitted()
    {
        CliFixture f;
        // A long wait keeps every reply in time on a loaded machine (late ones have a test of their own).
        QVERIFY(writeAll(f.dir() + u"cellvane.INI"_qs,
                         "[CONFIG]\r\nState_Query_Cycle=10000\r\n"
                         "StateQueryTimeout=10000\r\n"));
        const QString a = f.sim.addPort({ 1, 2 }).slavePath();
        auto process = f.start({ u"monitor"_qs, u"--port"_qs, a, u"--pack"_qs, u"1,2"_qs, u"--json"_qs,
                                 u"--cycle"_qs, u"50"_qs });
        QByteArray out;
        // The condition is evaluated many times, so it appends what is new instead of replacing
        // what was read. Six lines make sure the signal arrives in the middle of a running monitor
        // and not during its start.
        QTRY_VERIFY_WITH_TIMEOUT((out += process->readAllStandardOutput()).count('\n') >= 6, 20000);
        ::kill(pid_t(process->processId()), SIGTERM);
        const Run run = f.finish(*process);
        QCOMPARE(run.exitCode, 0);
        // finish() gave only what came after the last read above; the count needs both parts.
        out += run.out.toUtf8();
        int answered = 0;
        for (const QByteArray &line : out.split('\n')) {
            // The text ends with a line break, so the last piece of the split is empty.
            if (line.isEmpty())
                continue;
            // A line cut short or otherwise not JSON parses to an empty object and fails the next
            // check, so this also shows that the signal did not tear a line apart.
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            QVERIFY2(object.contains(u"online"_qs), line.constData());
            answered += object.value(u"replied"_qs).toBool() ? 1 : 0;
        }
        // Every poll printed as answered is a row; none lost on the way out.
        QCOMPARE(f.rows(u"WorkTable"_qs), answered);
    }

    // Every answered poll ends up in the history, whatever the database's state and however the run ends;
    // where it cannot, the loss is said with its count and exit code 3.
    void recordingSurvivesEveryEnd_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("end");
        // Four states by three ends, less the one pair left out, make 11 rows.
        for (const char *state : { "ok", "damaged file", "server down", "full disk" }) {
            for (const char *end : { "sigterm", "cycles", "kill" }) {
                // Nothing survives a killed process that could write nowhere.
                if (QByteArray(state) != "full disk" || QByteArray(end) != "kill")
                    QTest::addRow("%s, %s", state, end)
                        << QString::fromLatin1(state) << QString::fromLatin1(end);
            }
        }
    }
    // Runs the monitor in the given state to the given end, counts the polls it printed as
    // answered, and then looks for as many rows: in the database after a commit as the next start
    // does it, or in the spool while the server is away. With a full disk there is nowhere to
    // look, and the message and exit code are checked instead.
    void recordingSurvivesEveryEnd()
    {
        QFETCH(QString, state);
        QFETCH(QString, end);
        CliFixture f;
        QByteArray ini = "[CONFIG]\r\nStateQueryTimeout=5000\r\n";
        // With nothing listening on port 1 of this machine, the connection is refused at once,
        // with no long wait.
        if (state == u"server down")
            ini += "[DATABASE]\r\nDriver=QPSQL\r\nHost=127.0.0.1\r\nPort=1\r\n";
        QVERIFY(writeAll(f.dir() + u"cellvane.INI"_qs, ini));
        if (state == u"damaged file") {
            // The folder has to exist first, as opening a file for writing does not create it. The
            // 4096 bytes of x are in no way a database.
            QDir().mkpath(f.dir() + u"DATA"_qs);
            QVERIFY(writeAll(Database::filePath(f.dir()), QByteArray(4096, 'x')));
        }
        // A network line: a serial port's lock file would fall under the file-size limit too.
        SimPort::Options gateway;
        // Port 0 lets the system pick a free port, so test runs side by side do not collide.
        gateway.listen = u"tcp://127.0.0.1:0"_qs;
        const QString a = f.sim.addPort({ 1, 2 }, gateway).path();
        QStringList args { u"monitor"_qs, u"--port"_qs,  a,       u"--pack"_qs, u"1,2"_qs,
                           u"--json"_qs,  u"--cycle"_qs, u"50"_qs };
        // With --cycles the run ends by itself; in the other two cases it goes on until the signal
        // below.
        if (end == u"cycles")
            args << u"--cycles"_qs << u"4"_qs;
        std::unique_ptr<QProcess> process;
        if (state == u"full disk") {
            // Not one byte may any file grow.
            process = std::make_unique<QProcess>();
            // prlimit sets the limit and then becomes the tool, so the process id is the tool's
            // and the signal reaches it, while the test itself can still write. The output goes
            // through a pipe, which a limit on file size does not touch. This start passes by
            // CliFixture::start, hence --dir is added here.
            process->start(u"prlimit"_qs,
                           QStringList { u"--fsize=0"_qs, QStringLiteral(CELLVANE_CLI_PATH) } + args
                               + QStringList { u"--dir"_qs, f.dir() });
        } else {
            process = f.start(args);
        }
        QByteArray out;
        if (end != u"cycles") {
            QTRY_VERIFY_WITH_TIMEOUT((out += process->readAllStandardOutput()).count('\n') >= 6, 20000);
            ::kill(pid_t(process->processId()), end == u"kill" ? SIGKILL : SIGTERM);
        }
        const Run run = f.finish(*process);
        out += run.out.toUtf8();
        // Counted from the tool's own output, so the promise tested is that whatever it told its
        // reader is also kept.
        int answered = 0;
        for (const QByteArray &line : out.split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value(u"replied"_qs).toBool()) {
                ++answered;
                // Only the member's presence is asked for, in every state, so a reader of the
                // lines can rely on finding it.
                QVERIFY2(object.contains(u"row"_qs), line.constData());
            }
        }
        // Without a lower bound a run in which no pack answered would pass, with 0 rows for 0
        // polls.
        QVERIFY(answered >= 4);
        if (state == u"full disk") {
            // The count in the message has to match the polls printed as answered exactly; a vague
            // warning is not enough.
            QCOMPARE(run.exitCode, 3);
            QVERIFY2(run.err.contains(u"%1 answered polls were not recorded"_qs.arg(answered)),
                     qPrintable(run.err));
            return;
        }
        // A killed process has no exit code of its own; finish() gives -1 for it.
        if (end != u"kill")
            QCOMPARE(run.exitCode, 0);
        // After a kill the message is not demanded, since the process had no chance to finish its
        // output.
        if (state == u"damaged file")
            QVERIFY2(run.err.contains(u"was damaged"_qs) || end == u"kill", qPrintable(run.err));

        // The next start: what the journal holds goes in (the server's spool stays until it is back).
        int stored = 0;
        if (state == u"server down") {
            // The folder's name carries the host and port of the settings written above; changing
            // one means changing the other.
            const QString spool = f.dir() + u"DATA/server-127.0.0.1-1-cellvane-rows"_qs;
            // A spool that cannot be read counts as 0 rows and fails the comparison below instead
            // of ending the test with a crash.
            stored = int(RowJournal::read(spool).value_or(RowJournal::Contents {}).rows.size());
            if (end != u"kill")
                QVERIFY2(run.err.contains(u"%1 rows are not in the database yet"_qs.arg(stored)),
                         qPrintable(run.err));
        } else {
            Database db;
            QVERIFY(db.open(Database::filePath(f.dir())));
            ReplyDecoder decoder;
            Language language(f.dir());
            // This recorder is new and has been given no replies, so the rows its commit adds are
            // those the ended run left in the journal. Rows that were already stored must not go
            // in again, or the comparison below finds too many.
            HistoryRecorder(decoder, language, db).commit();
            stored = f.rows(u"WorkTable"_qs);
        }
        // A killed run may have put away a tick it had not printed yet.
        if (end == u"kill")
            QVERIFY2(stored >= answered && stored <= answered + 2,
                     qPrintable(u"%1 %2"_qs.arg(stored).arg(answered)));
        else
            QCOMPARE(stored, answered);
    }

    // A reply after its wait is stored, and the JSON reader is told of it with its values.
    void monitorJsonTellsLateReplies()
    {
        CliFixture f;
        QVERIFY(writeAll(f.dir() + u"cellvane.INI"_qs, "[CONFIG]\r\nStateQueryTimeout=300\r\n"));
        SimPort &port = f.sim.addPort({ 1 });
        // The order 300 < 800 < 1500 makes the case: a reply comes 500 ms or so after its wait has
        // ended, but before the next poll is due.
        port.pack(1)->faults().lateMs = 800;
        const Run run = f.run({ u"monitor"_qs, u"--port"_qs, port.slavePath(), u"--pack"_qs, u"1"_qs,
                                u"--json"_qs, u"--cycles"_qs, u"4"_qs, u"--cycle"_qs, u"1500"_qs });
        QCOMPARE(run.exitCode, 0);
        int polls = 0;
        int late = 0;
        for (const QString &line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            // A poll prints its line when the wait ends, without a reply; a late reply prints one
            // more line with `late` set. The two kinds are counted apart.
            if (object.value(u"late"_qs).toBool()) {
                ++late;
                QVERIFY(object.value(u"replied"_qs).toBool());
                QVERIFY2(object.value(u"voltage"_qs).toDouble() > 0, qPrintable(line));
            } else {
                ++polls;
                QVERIFY(!object.value(u"replied"_qs).toBool());
            }
        }
        // Late lines come on top of the polls and do not replace them, so four cycles still give
        // four poll lines.
        QCOMPARE(polls, 4);
        // The first poll's reply meets the identity reads sent after it, the last one's comes after the end.
        QVERIFY2(late >= 2, qPrintable(run.out));
        // No poll was answered in time, so the late replies are the only source of rows, each
        // stored once.
        QCOMPARE(f.rows(u"WorkTable"_qs), late);
    }

    void monitorCyclesAndDownloadAndExport()
    {
        CliFixture f;
        SimPort &port = f.sim.addPort({ 1 });
        // Fewer than the 20 asked for below, so the download has to stop at what the pack holds
        // and still succeed.
        port.pack(1)->setRecordCount(7);
        const QString a = port.slavePath();
        Run run = f.run({ u"monitor"_qs, u"--port"_qs, a, u"--pack"_qs, u"1"_qs, u"--cycles"_qs, u"3"_qs,
                          u"--cycle"_qs, u"50"_qs });
        QCOMPARE(run.exitCode, 0);
        // One pack in three cycles gives three rows; the table form records just as the JSON form
        // does.
        QCOMPARE(f.rows(u"WorkTable"_qs), 3);

        run = f.run({ u"download"_qs, u"--port"_qs, a, u"--pack"_qs, u"1"_qs, u"--last"_qs, u"20"_qs });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(u"read 7 records, stored 7 new"_qs), qPrintable(run.out + run.err));
        QCOMPARE(f.rows(u"WorkTableLog"_qs), 7);
        // The same records again: read, but not stored twice.
        run = f.run({ u"download"_qs, u"--port"_qs, a, u"--pack"_qs, u"1"_qs, u"--last"_qs, u"20"_qs });
        QVERIFY2(run.out.contains(u"read 7 records, stored 0 new"_qs), qPrintable(run.out + run.err));
        QCOMPARE(f.rows(u"WorkTableLog"_qs), 7);

        const QString csv = f.dir() + u"records.csv"_qs;
        run = f.run({ u"export"_qs, u"--table"_qs, u"records"_qs, u"--out"_qs, csv });
        QCOMPARE(run.exitCode, 0);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Seven records and the heading line.
        QCOMPARE(file.readAll().count('\n'), 8);
    }

    void monitorStatsCountEachPacksLink()
    {
        CliFixture f;
        SimPort &port = f.sim.addPort({ 1, 2 });
        // The pack does reply, but with a wrong checksum, so its polls must count as CRC errors
        // and not as time-outs.
        port.pack(2)->faults().badCrc = true;
        const QString a = port.slavePath();
        Run run = f.run({ u"monitor"_qs, u"--port"_qs, a, u"--pack"_qs, u"1,2"_qs, u"--cycles"_qs, u"3"_qs,
                          u"--cycle"_qs, u"50"_qs, u"--json"_qs, u"--stats"_qs });
        QCOMPARE(run.exitCode, 0);
        QHash<int, QJsonObject> last;
        QHash<int, QString> cause;
        for (const QString &line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            // Later lines replace earlier ones. The figures are running totals, so what is left
            // after the loop is the state after the third poll.
            last[object.value(u"pack"_qs).toInt()] = object.value(u"link"_qs).toObject();
            cause[object.value(u"pack"_qs).toInt()] = object.value(u"cause"_qs).toString();
        }
        // A failed poll says why; an answered one says nothing of the kind.
        QCOMPARE(cause.value(2), u"bad CRC"_qs);
        QVERIFY(cause.value(1).isEmpty());
        QCOMPARE(last.value(1).value(u"polls"_qs).toInt(), 3);
        QCOMPARE(last.value(1).value(u"replies"_qs).toInt(), 3);
        QVERIFY(last.value(1).value(u"median_ms"_qs).toDouble() > 0);
        QCOMPARE(last.value(2).value(u"crc_errors"_qs).toInt(), 3);
        QCOMPARE(last.value(2).value(u"timeouts"_qs).toInt(), 0);
        // No valid reply means no reply time, and that has to be null: a 0 would read as a very
        // fast line.
        QVERIFY(last.value(2).value(u"median_ms"_qs).isNull());

        // The table form: the figures under the packs, one line each.
        run = f.run({ u"monitor"_qs, u"--port"_qs, a, u"--pack"_qs, u"2"_qs, u"--cycles"_qs, u"1"_qs,
                      u"--stats"_qs });
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        // If no line holds the word, value(0) gives an empty string, which is not in the list, and
        // indexOf returns -1. The check then fails with the output shown instead of reading a
        // wrong line. It also demands at least one line before the header, which makes lines.at(1)
        // valid.
        const qsizetype header = lines.indexOf(lines.filter(u"FOREIGN"_qs).value(0));
        QVERIFY2(header > 0, qPrintable(run.out));
        QVERIFY2(lines.at(1).endsWith(u", bad CRC"_qs), qPrintable(lines.at(1)));
        // simplified() folds the padding of the columns into single blanks, and mid(1) drops the
        // port, whose name changes from run to run. What is left starts with pack 2 and its one
        // poll.
        QCOMPARE(lines.at(header + 1).simplified().split(u' ').mid(1),
                 QStringList({ u"2"_qs, u"1"_qs, u"0"_qs, u"0"_qs, u"1"_qs, u"0"_qs, u"-"_qs, u"-"_qs,
                               u"0"_qs, u"0"_qs, u"0"_qs }));
    }

    // The whole way of a profile: read from pack 1, compared with pack 2, written to all five
    // packs, and compared again until a single changed register shows up.
    void paramsReadDiffAndApplyToEveryPack()
    {
        CliFixture f;
        const QString passwordFile = f.withPassword(u"Op-Pass 1"_qs);
        SimPort &port = f.sim.addPort({ 1, 2, 3, 4, 5 });
        const QString a = port.slavePath();
        port.pack(1)->setReg(68, 3660); // cell over-voltage protection 3.660 V
        // The register holds the temperature raised by 50: 47 - 50 = -3.
        port.pack(1)->setReg(91, 47); // charge low-temperature protection -3 C
        const QString profile = f.dir() + u"pack1.ini"_qs;

        Run run = f.run({ u"params"_qs, u"read"_qs, u"--port"_qs, a, u"--pack"_qs, u"1"_qs });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(u"[CellOvervoltage]"_qs) && run.out.contains(u"Protection = 3.660 V"_qs),
                 qPrintable(run.out));
        run = f.run(
            { u"params"_qs, u"read"_qs, u"--port"_qs, a, u"--pack"_qs, u"1"_qs, u"--out"_qs, profile });
        QCOMPARE(run.exitCode, 0);
        // A file made by `read` holds every field, and this is the 50 that the apply lines below
        // count to.
        QCOMPARE(ThresholdProfile::load(profile).profile->heldFields().size(), 50);

        run = f.run({ u"params"_qs, u"diff"_qs, u"--port"_qs, a, u"--pack"_qs, u"2"_qs, profile });
        // Exit code 1 says that the two differ and 0 that they agree, so a script need not read
        // the text. Pack 2 still has the simulator's starting values, so exactly the two registers
        // changed on pack 1 are listed.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out,
                 u"CellOvervoltage.Protection: pack 3.650 V, profile 3.660 V\n"
                 "ChargeLowTemperature.Protection: pack 0 ℃, profile -3 ℃\n"_qs);

        // As a technician would: the profile of pack 1 onto every pack of the saved tree.
        QVERIFY(writeAll(f.dir() + u"COMLIST.INI"_qs,
                         (a + u"\r\n\tPack1\r\n\tPack2\r\n\tPack3\r\n\tPack4\r\n\tPack5\r\n"_qs).toUtf8()));
        run = f.run({ u"params"_qs, u"apply"_qs, profile, u"--all"_qs, u"--password-file"_qs, passwordFile });
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        // Pack 1 is in the saved tree too and gets its own values back, so there are five lines
        // and not four.
        QCOMPARE(lines.size(), 5);
        for (const QString &line : lines)
            QVERIFY2(line.section(u'\t', 1, 2) == u"verified\t50/50"_qs, qPrintable(line));
        QVERIFY2(run.err.contains(u"5 of 5 packs verified"_qs), qPrintable(run.err));
        // Looks into the simulator's registers directly, so `verified` is not taken on the tool's
        // word alone.
        for (int address = 2; address <= 5; ++address) {
            QCOMPARE(port.pack(address)->reg(68), quint16(3660));
            QCOMPARE(port.pack(address)->reg(91), quint16(47));
        }
        run = f.run({ u"params"_qs, u"diff"_qs, u"--port"_qs, a, u"--pack"_qs, u"5"_qs, profile });
        QCOMPARE(run.exitCode, 0);
        // Neither the password nor the name of its file may reach the output, which often ends up
        // in logs.
        QVERIFY(!run.err.contains(passwordFile) && !run.out.contains(u"Op-Pass"_qs));
        // One register is put back to 3650, and the diff that has just found nothing must now find
        // exactly this one.
        port.pack(5)->setReg(68, 3650);
        run = f.run({ u"params"_qs, u"diff"_qs, u"--port"_qs, a, u"--pack"_qs, u"5"_qs, profile });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(u"1 value differs\n"_qs), qPrintable(run.err));
    }

    void paramsApplyLeavesAnotherModelAlone()
    {
        // A profile of a 16-cell pack and a saved tree with a 15-cell pack on a second line.
        CliFixture f;
        const QString passwordFile = f.withPassword(u"Op-Pass 1"_qs);
        SimPort &sixteen = f.sim.addPort({ 1 });
        SimPort::Options options;
        // The port above is made without options and has 16-cell packs; the cell count is what
        // makes the two models differ.
        options.cells = 15;
        SimPort &fifteen = f.sim.addPort({ 1 }, options);
        sixteen.pack(1)->setReg(68, 3660);
        const QString profile = f.dir() + u"pack1.ini"_qs;
        Run run = f.run({ u"params"_qs, u"read"_qs, u"--port"_qs, sixteen.slavePath(), u"--pack"_qs, u"1"_qs,
                          u"--out"_qs, profile });
        QCOMPARE(run.exitCode, 0);
        run = f.run(
            { u"params"_qs, u"diff"_qs, u"--port"_qs, fifteen.slavePath(), u"--pack"_qs, u"1"_qs, profile });
        QVERIFY2(run.err.contains(u"the profile is for CV-LFP16S100, the pack is CV-LFP15S100\n"_qs),
                 qPrintable(run.err));

        QVERIFY(writeAll(
            f.dir() + u"COMLIST.INI"_qs,
            (sixteen.slavePath() + u"\r\n\tPack1\r\n"_qs + fifteen.slavePath() + u"\r\n\tPack1\r\n"_qs)
                .toUtf8()));
        // Kept as a list because the same command runs twice, the second time with --any-model
        // added.
        const QStringList apply { u"params"_qs, u"apply"_qs,           profile,
                                  u"--all"_qs,  u"--password-file"_qs, passwordFile };
        run = f.run(apply);
        // One pack left out is enough for exit code 1, although the other was written and
        // verified.
        QCOMPARE(run.exitCode, 1);
        QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).section(u'\t', 1, 2) == u"verified\t50/50"_qs, qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1).section(u'\t', 1),
                 u"other model, skipped\t0/0\tthe profile is for CV-LFP16S100, the pack is CV-LFP15S100"_qs);
        QVERIFY2(run.err.contains(u"--any-model writes them too"_qs), qPrintable(run.err));
        // The skipped pack keeps its starting 3.650 V, so the check of the model comes before the
        // first write.
        QCOMPARE(fifteen.pack(1)->reg(68), quint16(3650));

        // The 16-cell pack already holds these values; applying them once more must still end as
        // verified.
        run = f.run(apply + QStringList { u"--any-model"_qs });
        QCOMPARE(run.exitCode, 0);
        lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.value(1).section(u'\t', 1, 2) == u"verified\t50/50"_qs, qPrintable(run.out));
        QCOMPARE(fifteen.pack(1)->reg(68), quint16(3660));
    }

    void paramsReadWillNotReplaceTheProgramsFiles()
    {
        // Run in the program's folder, as a technician did: the limits file stays, and no frame is sent.
        CliFixture f;
        f.withPassword(u"Op-Pass 1"_qs);
        const QByteArray limits = readAll(f.dir() + u"Parameters.INI"_qs);
        SimPort &port = f.sim.addPort({ 1 });
        int frames = 0;
        QObject::connect(&port, &SimPort::bytesReceived, &f.sim, [&frames] { ++frames; });
        // The bare file name is resolved in the working directory, here the program's folder. The
        // refusal therefore has to recognise the file itself, as the text given holds no path to
        // compare.
        const Run run = f.run({ u"params"_qs, u"read"_qs, u"--port"_qs, port.slavePath(), u"--pack"_qs,
                                u"1"_qs, u"--out"_qs, u"Parameters.INI"_qs },
                              f.dir());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(u"Parameters.INI is one of the program's own files"_qs),
                 qPrintable(run.err));
        QCOMPARE(readAll(f.dir() + u"Parameters.INI"_qs), limits);
        // Not a single byte reached the pack: the target is checked before the pack is read, and
        // no time is spent on a result that could not be saved.
        QCOMPARE(frames, 0);
    }

    void paramsApplyTellsWhyAPackWasLeftAlone()
    {
        // Pack 1's own release of 3.400 V puts the profile's warning out of order; pack 2 refuses the read;
        // the second port is gone.
        CliFixture f;
        const QString passwordFile = f.withPassword(u"Op-Pass 1"_qs);
        SimPort &port = f.sim.addPort({ 1, 2 });
        // Code 4 is the Modbus exception for a slave device failure, the words expected in the
        // line for pack 2.
        port.pack(2)->faults().exceptionCode = 4;
        const QString profile = f.dir() + u"p.ini"_qs;
        // The profile names only the warning. Whether it is in order depends on the other values
        // of the group, which have to be read from the pack first: 3.35 V lies below its release
        // of 3.400 V.
        QVERIFY(writeAll(profile, "[CellOvervoltage]\nWarning = 3.35 V\n"));
        const QString gone = f.dir() + u"unplugged"_qs;
        // Each --pack belongs to the --port before it, so this names packs 1 and 2 of the first
        // port and pack 1 of the missing one.
        const Run run = f.run({ u"params"_qs, u"apply"_qs, profile, u"--port"_qs, port.slavePath(),
                                u"--pack"_qs, u"1,2"_qs, u"--port"_qs, gone, u"--pack"_qs, u"1"_qs,
                                u"--password-file"_qs, passwordFile });
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        // The port that cannot be opened still gets a line for its pack: every pack named is
        // accounted for.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(2).startsWith(gone + u"-Pack1\tport not open, skipped\t0/0\tport "_qs + gone
                                        + u" cannot be opened: "_qs),
                 qPrintable(lines.at(2)));
        QVERIFY2(lines.at(0).endsWith(u"-Pack1\trefused, nothing written\t0/0\t"
                                      "The data is not valid. Please re-enter it [CellOvervoltage]"_qs),
                 qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).endsWith(u"-Pack2\tread refused, skipped\t0/0\t"
                                      "the read was refused: slave device failure"_qs),
                 qPrintable(lines.at(1)));
        // Unchanged; the 3.35 V of the profile would have made it 3350.
        QCOMPARE(port.pack(1)->reg(67), quint16(3600));
    }

    void paramsApplyReportsSilentAndRefusingPacks()
    {
        CliFixture f;
        const QString passwordFile = f.withPassword(u"Op-Pass 1"_qs);
        SimPort &port = f.sim.addPort({ 1, 2, 3 });
        port.pack(2)->faults().silent = true;
        // Pack 3 answers its reads, then refuses every write with an exception.
        QObject::connect(&f.sim, &PackSimulator::requestReceived, &f.sim,
                         [&port](int, int address, const QByteArray &request) {
                             // Byte 0 of a request is the address and byte 1 the function code.
                             // The fault is set only once a read has been seen, so the tool gets
                             // far enough to try a write, which it would not do with a pack that
                             // refuses from the start.
                             if (address == 3 && quint8(request.at(1)) == ModbusFrame::ReadHolding)
                                 port.pack(3)->faults().exceptionCode = 4;
                         });
        const QString profile = f.dir() + u"p.ini"_qs;
        QVERIFY(
            writeAll(profile, "[PackOvervoltage]\nWarning = 57.1 V\nProtection = 58.2 V\nRelease = 54 V\n"));
        const Run run = f.run({ u"params"_qs, u"apply"_qs, profile, u"--port"_qs, port.slavePath(),
                                u"--pack"_qs, u"1,2,3"_qs, u"--password-file"_qs, passwordFile });
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).endsWith(u"-Pack1\tverified\t3/3\t"_qs), qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).contains(u"-Pack2\tskipped\t0/0\tno answer"_qs), qPrintable(lines.at(1)));
        // The count is 0 of 3 and the first field is named with its register, so the technician
        // knows where the writing stopped.
        QVERIFY2(lines.at(2).contains(u"-Pack3\tfailed\t0/3\tPackOvervoltage.Warning (register 70) refused: "
                                      "exception reply, slave device failure"_qs),
                 qPrintable(lines.at(2)));
        // Pack voltages are kept in hundredths of a volt: 58.2 V is 5820.
        QCOMPARE(port.pack(1)->reg(71), quint16(5820));
        // Still the starting value, 16 cells at 3.60 V or 5760, where the profile's 57.1 V would
        // be 5710.
        QCOMPARE(port.pack(3)->reg(70), quint16(16 * 360));
    }

    // Each row is refused for one reason that the files alone can show, without asking the pack.
    void paramsRefusesBeforeAnyFrame_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("out of range")
            << QByteArray("[CellUndervoltage]\nProtection = 1.9 V\n") << u"Op-Pass 1"_qs
            << u"CellUndervoltage.Protection >>> MaxValue:3.000 MinValue:2.000"_qs;
        // Equal values are out of order as well. Both are in the profile itself, so no read is
        // needed to tell, unlike a profile that holds only one value of its group.
        QTest::newRow("out of order") << QByteArray("[Heater]\nOn = 5 C\nOff = 5 C\n") << u"Op-Pass 1"_qs
                                      << u"The data is not valid. Please re-enter it [Heater]\n"_qs;
        // Four decimals where the pack keeps three: the value is refused rather than rounded,
        // since rounding would write something other than what the file says.
        QTest::newRow("more decimals than kept")
            << QByteArray("[CellOvervoltage]\nWarning = 2.9005 V\n") << u"Op-Pass 1"_qs
            << u"p.ini:2: 2.9005 V has more decimals than the pack keeps (3)"_qs;
        QTest::newRow("malformed") << QByteArray("[Heater]\nOn = 5 C\nOff: 9\n") << u"Op-Pass 1"_qs
                                   << u"p.ini:3: no \"=\""_qs;
        // Differs from the stored password only in its capitals, so the comparison has to mind
        // them.
        QTest::newRow("wrong password") << QByteArray("[Heater]\nOn = 5 C\n") << u"op-pass 1"_qs
                                        << u"The password you entered is incorrect!"_qs;
    }
    void paramsRefusesBeforeAnyFrame()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QString, password);
        CliFixture f;
        f.withPassword(u"Op-Pass 1"_qs);
        const QString passwordFile = f.dir() + u"typed.txt"_qs;
        // The password as typed goes into a file of its own, apart from the one withPassword()
        // wrote, so a row can be wrong without touching the stored one.
        writeAll(passwordFile, password.toUtf8());
        SimPort &port = f.sim.addPort({ 1 });
        int frames = 0;
        QObject::connect(&port, &SimPort::bytesReceived, &f.sim, [&frames] { ++frames; });
        writeAll(f.dir() + u"p.ini"_qs, profile);
        const Run run
            = f.run({ u"params"_qs, u"apply"_qs, f.dir() + u"p.ini"_qs, u"--port"_qs, port.slavePath(),
                      u"--pack"_qs, u"1"_qs, u"--password-file"_qs, passwordFile });
        QCOMPARE(run.exitCode, 1);
        QFETCH(QString, message);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // A refusal must not repeat the password, whether it was the right one or not.
        QVERIFY(!run.err.contains(password));
        QCOMPARE(frames, 0);
    }

    // The exit code tells two kinds of failure apart: 2 when the command line itself is wrong, 1
    // when it is well formed but cannot be carried out.
    void errorsExitNonZeroWithAMessage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << QStringList { u"monitor"_qs, u"--bogus"_qs } << 2 << u"bogus"_qs;
        QTest::newRow("no command") << QStringList {} << 2 << u"name one command"_qs;
        // Address 0 is the Modbus broadcast, which no device answers, so it is rejected with the
        // range 1..247 before the port `x` matters.
        QTest::newRow("broadcast address")
            << QStringList { u"download"_qs, u"--port"_qs, u"x"_qs, u"--pack"_qs, u"0"_qs } << 2
            << u"1..247"_qs;
        QTest::newRow("missing port")
            << QStringList { u"monitor"_qs, u"--port"_qs, u"/dev/cellvane-no-such-port"_qs, u"--pack"_qs,
                             u"1"_qs }
            << 1 << u"no port could be opened"_qs;
        // Without --port the monitor takes its packs from the saved device list, and the fixture's
        // folder starts without one.
        QTest::newRow("no device list") << QStringList { u"monitor"_qs } << 1 << u"COMLIST.INI"_qs;
        QTest::newRow("params apply without packs")
            << QStringList { u"params"_qs, u"apply"_qs, u"p.ini"_qs } << 2 << u"--all"_qs;
        QTest::newRow("params diff without file")
            << QStringList { u"params"_qs, u"diff"_qs, u"--port"_qs, u"x"_qs, u"--pack"_qs, u"1"_qs } << 2
            << u"params read|diff FILE|apply FILE"_qs;
        QTest::newRow("export without database")
            << QStringList { u"export"_qs, u"--out"_qs, u"x.csv"_qs } << 1 << u"no database"_qs;
    }
    void errorsExitNonZeroWithAMessage()
    {
        QFETCH(QStringList, args);
        CliFixture f;
        const Run run = f.run(args);
        // Compares with the column of that name in the current row.
        QTEST(run.exitCode, "exitCode");
        QFETCH(QString, message);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
    }
};

// Runs the tests on a QCoreApplication: there is an event loop for the simulator and the
// processes, but no display is needed.
QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
