// cellvane-cli end to end: the real executable against the simulator, its files and exit codes.
#include "records/Database.h"
#include "sim/PackSimulator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

class CliFixture
{
public:
    CliFixture() { sim.setAdvanceInterval(0); }

    QString dir() const { return m_dir.path() + QLatin1Char('/'); }

    // Starts the tool with --dir; the simulator keeps answering while it runs.
    std::unique_ptr<QProcess> start(QStringList args)
    {
        auto process = std::make_unique<QProcess>();
        args << QStringLiteral("--dir") << dir();
        process->start(QStringLiteral(CELLVANE_CLI_PATH), args);
        return process;
    }
    Run finish(QProcess &process, int timeoutMs = 30000)
    {
        if (process.state() != QProcess::NotRunning) {
            QSignalSpy finished(&process, &QProcess::finished);
            if (!finished.wait(timeoutMs))
                process.kill();
        }
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                 QString::fromUtf8(process.readAllStandardOutput()),
                 QString::fromUtf8(process.readAllStandardError()) };
    }
    Run run(const QStringList &args) { return finish(*start(args)); }

    int rows(const QString &table)
    {
        Database db;
        if (!db.open(Database::filePath(dir())))
            return -1;
        QSqlQuery q(db.connection());
        q.exec(QStringLiteral("select count(*) from ") + table);
        return q.next() ? q.value(0).toInt() : -1;
    }

    PackSimulator sim;

private:
    QTemporaryDir m_dir;
};

} // namespace

class tst_Cli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void searchSavesTheDeviceList()
    {
        CliFixture f;
        const QString a = f.sim.addPort({ 1, 3 }).slavePath();
        const QString b = f.sim.addPort({ 2 }).slavePath();
        const Run run
            = f.run({ u"search"_qs, u"--port"_qs, a, u"--port"_qs, b, u"--last"_qs, u"4"_qs, u"--save"_qs });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(a + u"\tPack3\t"_qs), qPrintable(run.out));
        QFile list(f.dir() + u"COMLIST.INI"_qs);
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(list.readAll(), (a + u"\r\n\tPack1\r\n\tPack3\r\n"_qs + b + u"\r\n\tPack2\r\n"_qs).toUtf8());
    }

    void monitorStopsOnSigtermWithEveryRowCommitted()
    {
        CliFixture f;
        const QString a = f.sim.addPort({ 1, 2 }).slavePath();
        auto process = f.start({ u"monitor"_qs, u"--port"_qs, a, u"--pack"_qs, u"1,2"_qs, u"--json"_qs,
                                 u"--cycle"_qs, u"50"_qs });
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += process->readAllStandardOutput()).count('\n') >= 6, 20000);
        ::kill(pid_t(process->processId()), SIGTERM);
        const Run run = f.finish(*process);
        QCOMPARE(run.exitCode, 0);
        out += run.out.toUtf8();
        int answered = 0;
        for (const QByteArray &line : out.split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            QVERIFY2(object.contains(u"online"_qs), line.constData());
            answered += object.value(u"online"_qs).toBool() ? 1 : 0;
        }
        // Every poll printed as answered is a row; none lost on the way out.
        QCOMPARE(f.rows(u"WorkTable"_qs), answered);
    }

    void monitorCyclesAndDownloadAndExport()
    {
        CliFixture f;
        SimPort &port = f.sim.addPort({ 1 });
        port.pack(1)->setRecordCount(7);
        const QString a = port.slavePath();
        Run run = f.run({ u"monitor"_qs, u"--port"_qs, a, u"--pack"_qs, u"1"_qs, u"--cycles"_qs, u"3"_qs,
                          u"--cycle"_qs, u"50"_qs });
        QCOMPARE(run.exitCode, 0);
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
        QCOMPARE(file.readAll().count('\n'), 8);
    }

    void monitorStatsCountEachPacksLink()
    {
        CliFixture f;
        SimPort &port = f.sim.addPort({ 1, 2 });
        port.pack(2)->faults().badCrc = true;
        const QString a = port.slavePath();
        Run run = f.run({ u"monitor"_qs, u"--port"_qs, a, u"--pack"_qs, u"1,2"_qs, u"--cycles"_qs, u"3"_qs,
                          u"--cycle"_qs, u"50"_qs, u"--json"_qs, u"--stats"_qs });
        QCOMPARE(run.exitCode, 0);
        QHash<int, QJsonObject> last;
        for (const QString &line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            last[object.value(u"pack"_qs).toInt()] = object.value(u"link"_qs).toObject();
        }
        QCOMPARE(last.value(1).value(u"polls"_qs).toInt(), 3);
        QCOMPARE(last.value(1).value(u"replies"_qs).toInt(), 3);
        QVERIFY(last.value(1).value(u"median_ms"_qs).toDouble() > 0);
        QCOMPARE(last.value(2).value(u"crc_errors"_qs).toInt(), 3);
        QCOMPARE(last.value(2).value(u"timeouts"_qs).toInt(), 0);
        QVERIFY(last.value(2).value(u"median_ms"_qs).isNull());

        // The table form: the figures under the packs, one line each.
        run = f.run({ u"monitor"_qs, u"--port"_qs, a, u"--pack"_qs, u"2"_qs, u"--cycles"_qs, u"1"_qs,
                      u"--stats"_qs });
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        const qsizetype header = lines.indexOf(lines.filter(u"FOREIGN"_qs).value(0));
        QVERIFY2(header > 0, qPrintable(run.out));
        QCOMPARE(lines.at(header + 1).simplified().split(u' ').mid(1),
                 QStringList({ u"2"_qs, u"1"_qs, u"0"_qs, u"0"_qs, u"1"_qs, u"0"_qs, u"-"_qs, u"-"_qs }));
    }

    void errorsExitNonZeroWithAMessage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << QStringList { u"monitor"_qs, u"--bogus"_qs } << 2 << u"bogus"_qs;
        QTest::newRow("no command") << QStringList {} << 2 << u"name one command"_qs;
        QTest::newRow("broadcast address")
            << QStringList { u"download"_qs, u"--port"_qs, u"x"_qs, u"--pack"_qs, u"0"_qs } << 2
            << u"1..247"_qs;
        QTest::newRow("missing port")
            << QStringList { u"monitor"_qs, u"--port"_qs, u"/dev/cellvane-no-such-port"_qs, u"--pack"_qs,
                             u"1"_qs }
            << 1 << u"no port could be opened"_qs;
        QTest::newRow("no device list") << QStringList { u"monitor"_qs } << 1 << u"COMLIST.INI"_qs;
        QTest::newRow("export without database")
            << QStringList { u"export"_qs, u"--out"_qs, u"x.csv"_qs } << 1 << u"no database"_qs;
    }
    void errorsExitNonZeroWithAMessage()
    {
        QFETCH(QStringList, args);
        CliFixture f;
        const Run run = f.run(args);
        QTEST(run.exitCode, "exitCode");
        QFETCH(QString, message);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
