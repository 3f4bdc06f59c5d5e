// The history in a central PostgreSQL started by the test on 127.0.0.1: two stations writing into one
// database, the server away while recording, a wrong password, the pages' model browsing it across a
// server restart, and clearing a table that every station shares.
#include "FleetServers.h"
#include "base/Language.h"
#include "engine/Engine.h"
#include "engine/EngineThread.h"
#include "pack/RegisterMap.h"
#include "settings/ProgramSettings.h"
#include "sim/PackSimulator.h"
#include "storage/Database.h"
#include "storage/HistoryFilter.h"
#include "storage/HistoryRecorder.h"
#include "storage/LazySqlModel.h"
#include "ui/common/AppContext.h"
#include "ui/records/HistoryPage.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// One password serves every login of these tests: both servers get it, the password file holds it,
// the environment of a monitor may carry it and the limited role is created with it. That is why a
// single file can be named for each of these users.
const QString Password = QStringLiteral("pg-s3cret");

// What a run of the command line program leaves behind, as finish() collects it.
struct Run
{
    // Stays -1 for a process that crashed, so a crash can't pass for an exit with code 0.
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

// Qt Test runs these slots in the order they are declared, all against one PostgreSQL that
// initTestCase() starts. Each test asks freshDatabase() for an empty database and stationDir() for
// a directory that plays a station's program directory. A test that stops the shared server has to
// start it again before it returns, because the next freshDatabase() connects to it at once. Only
// the TLS rows use a second server, made when the first of them runs.
class tst_ServerDatabase : public QObject
{
    Q_OBJECT

    std::unique_ptr<PgServer> m_server;
    // Holds the password file and every station's directory, and is deleted with the test object.
    QTemporaryDir m_files;
    // The certificates stay apart from the stations' files, since this directory is opened to
    // other users for the TLS server.
    QTemporaryDir m_tls;
    // Null until the first TLS row makes it, then kept, so the certificates are generated once for
    // all rows.
    std::unique_ptr<PgServer> m_tlsServer;
    // Counts up for the whole run and is never reset, so a test with several data rows gets a new
    // database for each row: t1, t2, t3 and so on.
    int m_databases = 0;

    // A database of its own for each test, on the shared server.
    DatabaseSettings freshDatabase()
    {
        // Needs the running server and the password file, both of which initTestCase() provides.
        // The Station is left at its default; tests that care about it set it on the returned
        // copy.
        DatabaseSettings s;
        s.driver = u"QPSQL"_qs;
        s.host = u"127.0.0.1"_qs;
        s.port = m_server->port();
        s.user = u"cellvane"_qs;
        s.name = u"t"_qs + QString::number(++m_databases);
        s.passwordFile = m_files.filePath(u"pg-password"_qs);
        Database admin;
        // A database can only be created over a connection to one that exists already, so the
        // admin connection goes to the one named cellvane while s names the new one.
        DatabaseSettings main = s;
        main.name = u"cellvane"_qs;
        if (admin.openConfigured(m_files.path() + u"/admin/"_qs, main) != Database::Opening::Opened)
            qWarning() << admin.lastError();
        // The name is a letter and a counter, so it can go into the statement without quoting.
        // Failures here are only logged, because QVERIFY returns without a value and this function
        // has to return settings; the test then fails at its own openConfigured().
        QSqlQuery q(admin.connection());
        if (!q.exec(u"create database "_qs + s.name))
            qWarning() << q.lastError().text();
        return s;
    }
    // The directory must end in a slash, as stationDir() returns it. A failing QVERIFY leaves only
    // this helper: the failure is recorded, but the calling test runs on.
    static void writeSettings(const QString &dir, const DatabaseSettings &s, bool passwordInFile)
    {
        QFile ini(dir + u"cellvane.INI"_qs);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // All five values go into one arg() call, which fills the markers in a single pass. With
        // chained calls a value that itself contained something like %2 would be filled in again.
        QString text = u"[DATABASE]\nDriver=QPSQL\nHost=%1\nPort=%2\nName=%3\nUser=%4\nStation=%5\n"_qs.arg(
            s.host, QString::number(s.port), s.name, s.user, s.station);
        // Without this line the program has no password in its settings and depends on the
        // environment variable that startMonitor() sets.
        if (passwordInFile)
            text += u"PasswordFile="_qs + s.passwordFile + u'\n';
        ini.write(text.toUtf8());
    }
    // Returns as soon as the process is started, so a test can have several monitors running at
    // once. The caller hands each one to finish() for its result.
    static std::unique_ptr<QProcess> startMonitor(const QString &dir, const QString &port,
                                                  const QString &packs, const QString &environmentPassword)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A variable inherited from the shell that runs the tests would give the station a
        // password the test did not mean it to have, so it is removed before the test's own is
        // set.
        env.remove(u"CELLVANE_DB_PASSWORD"_qs);
        if (!environmentPassword.isEmpty())
            env.insert(u"CELLVANE_DB_PASSWORD"_qs, environmentPassword);
        process->setProcessEnvironment(env);
        // Five cycles are what the tests count on later: five rows for each pack in the database
        // and five mentions of the port in the output.
        process->start(QStringLiteral(CELLVANE_CLI_PATH),
                       { u"monitor"_qs, u"--port"_qs, port, u"--pack"_qs, packs, u"--cycles"_qs, u"5"_qs,
                         u"--cycle"_qs, u"100"_qs, u"--dir"_qs, dir });
        return process;
    }
    // Waits with a signal spy, which runs the event loop, where waitForFinished() would block it.
    // Objects living in this thread are therefore still served while the monitor runs.
    static Run finish(QProcess &process)
    {
        // The state is asked first because the signal of a process that has already ended will not
        // come again, and the spy would then wait the full minute for nothing.
        if (process.state() != QProcess::NotRunning) {
            QSignalSpy finished(&process, &QProcess::finished);
            if (!finished.wait(60000))
                process.kill();
        }
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                 QString::fromUtf8(process.readAllStandardOutput()),
                 QString::fromUtf8(process.readAllStandardError()) };
    }
    // A row of the history table with only its address and time.
    static void addRow(Database &db, const QString &address, const QString &time)
    {
        // The row is as wide as the table's column list, with the address at 0 and the time at 1.
        // The remaining texts stay null, so tests built on this can only rely on those two
        // columns.
        QStringList row(TableLayout::columns(TableLayout::Table::WorkTable).size());
        row[0] = address;
        row[1] = time;
        QVERIFY2(db.appendRow(TableLayout::Table::WorkTable, row), qPrintable(db.lastError()));
    }
    // The server's tables as the version before rows carried their station and time made them.
    static void makePreviousVersionTables(QSqlQuery &q)
    {
        // The views go first: PostgreSQL refuses to drop a table while a view still depends on it.
        QVERIFY(q.exec(u"drop view cellvane_history, cellvane_records"_qs));
        QVERIFY(q.exec(u"drop table WorkTable, WorkTableLog, cellvane_marks"_qs));
        for (TableLayout::Table t : { TableLayout::Table::WorkTable, TableLayout::Table::WorkTableLog }) {
            // Everything but the record number is plain varchar, so a time or a voltage can hold
            // any text. previousVersionGetsItsTimes() uses that to store a time that is none.
            QStringList columns { u"Recordid bigserial primary key"_qs };
            for (const QString &name : TableLayout::columnNames(t))
                columns << name + u" varchar"_qs;
            QVERIFY2(
                q.exec(u"create table "_qs + TableLayout::tableName(t) + u'(' + columns.join(u',') + u')'),
                qPrintable(q.lastError().text()));
        }
        QVERIFY(q.exec(
            u"create table cellvane_marks( Station varchar primary key, Generation integer not null)"_qs));
    }
    // The slash at the end belongs to the result, since callers append file names directly. The
    // same name gives the same directory again, with whatever an earlier test or data row left in
    // it.
    QString stationDir(const QString &name)
    {
        const QString dir = m_files.filePath(name) + u'/';
        QDir().mkpath(dir);
        return dir;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips every test of the class, so without PostgreSQL the run reports skipped
        // tests and not failures.
        if (!PgServer::installed())
            QSKIP(
                "PostgreSQL is not installed (scripts/setup.sh installs it): these tests need a real server");
        m_server = std::make_unique<PgServer>(Password);
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        // The file ends in a line break, as one written with an editor would. Each login through
        // it therefore also shows that the line break is not taken as part of the password.
        QFile file(m_files.filePath(u"pg-password"_qs));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Password.toUtf8() + '\n');
    }
    void cleanupTestCase()
    {
        // Either pointer may be null: this one when no TLS row got as far as making the server,
        // the other when the tests were skipped.
        if (m_tlsServer)
            QVERIFY2(m_tlsServer->stop(), qPrintable(m_tlsServer->error()));
        if (m_server)
            QVERIFY2(m_server->stop(), qPrintable(m_server->error()));
    }

    void twoStationsWriteIntoOneDatabase()
    {
        const DatabaseSettings s = freshDatabase();
        PackSimulator sim;
        // The figures have to stand still, because the smallest and the largest recorded voltage
        // are both compared below with what the pack holds after the run.
        sim.setAdvanceInterval(0);
        const QString portA = sim.addPort({ 1, 2 }).slavePath();
        const QString portB = sim.addPort({ 3 }).slavePath();
        const QString dirA = stationDir(u"a"_qs);
        const QString dirB = stationDir(u"b"_qs);
        writeSettings(dirA, s, true); // password from its file
        writeSettings(dirB, s, false); // password from the environment
        // Both are started before either is waited for, so the two stations write into the
        // database at the same time.
        auto a = startMonitor(dirA, portA, u"1,2"_qs, {});
        auto b = startMonitor(dirB, portB, u"3"_qs, Password);
        const Run runA = finish(*a);
        const Run runB = finish(*b);
        // The exit code alone would not do: a monitor that cannot open its database still polls
        // and exits with 0, as wrongPasswordIsToldAndPollingGoesOn() shows. The error output has
        // to be free of such a message as well.
        QVERIFY2(runA.exitCode == 0 && !runA.err.contains(u"cannot"_qs), qPrintable(runA.err));
        QVERIFY2(runB.exitCode == 0 && !runB.err.contains(u"cannot"_qs), qPrintable(runB.err));

        // Every poll of both stations, each exactly once, with the pack's own figures.
        Database db;
        QCOMPARE(db.openConfigured(stationDir(u"reader"_qs), s), Database::Opening::Opened);
        QSqlQuery q(db.connection());
        // The smallest and the largest voltage are both compared with the same text; if both
        // match, all the rows between them match too, without reading each one.
        QVERIFY(q.exec(u"select Address, count(*), min(Total_Voltage), max(Total_Voltage), min(SOC) from "
                       "WorkTable group by Address order by Address"_qs));
        QStringList seen;
        while (q.next()) {
            const QString address = q.value(0).toString();
            seen << address;
            QCOMPARE(q.value(1).toInt(), 5);
            // The address is the port, an underscore and the pack number. Taking the part after
            // the last underscore also works for a port whose own name has one: a_b_2 gives 2.
            const int pack = address.section(u'_', -1).toInt();
            // The simulator numbers its ports in the order they were added, so portA is 0 and
            // portB is 1.
            const int simPort = address.startsWith(portA + u'_') ? 0 : 1;
            const QString volts = RegisterMap::scaledText(sim.pack(simPort, pack).reg(0) * 10, 3);
            QCOMPARE(q.value(2).toString(), volts);
            QCOMPARE(q.value(3).toString(), volts);
            QCOMPARE(q.value(4).toInt(), int(sim.pack(simPort, pack).reg(24)));
        }
        QCOMPARE(seen.size(), 3);
        QVERIFY(seen.contains(portA + u"_1"_qs) && seen.contains(portA + u"_2"_qs)
                && seen.contains(portB + u"_3"_qs));

        // The pages' model browses, filters and sorts it as it does the local file, with the columns' names.
        LazySqlModel model;
        model.setDatabase(&db);
        QVERIFY2(model.setQuery(HistoryFilter::query(u"WorkTable"_qs, std::nullopt, portB + u"_3"_qs)),
                 qPrintable(model.lastError()));
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.columnNames().mid(0, 3),
                 QStringList({ u"Recordid"_qs, u"Address"_qs, u"Date_Time"_qs }));
        QVERIFY(model.setQuery(HistoryFilter::query(u"WorkTable"_qs, std::nullopt, std::nullopt)));
        // Three packs with five rows each make the 15. Column 0 is Recordid and column 1 Address,
        // so after the descending sort the first row must hold the largest address seen.
        model.sort(1, Qt::DescendingOrder);
        QCOMPARE(model.rowCount(), 15);
        QCOMPARE(model.data(model.index(0, 1)).toString(), *std::max_element(seen.cbegin(), seen.cend()));
    }

    void serverAwayWhileRecordingLosesNoRowAndDoublesNone()
    {
        const DatabaseSettings s = freshDatabase();
        PackSimulator sim;
        const QString port = sim.addPort({ 1, 2 }).slavePath();
        const QString dir = stationDir(u"away"_qs);
        Engine engine(dir);
        TimingSettings timing;
        timing.pollCycle = 200;
        timing.stateQueryTimeout = 300;
        engine.setTiming(timing);
        engine.setDatabaseSettings(s);
        QCOMPARE(engine.openDatabase(), Database::Opening::Opened);
        engine.setFollowing(true); // every tick committed: the outage falls between commits
        DeviceRoster roster;
        roster.addPack(port, u"Pack1"_qs, true);
        roster.addPack(port, u"Pack2"_qs, true);
        engine.setRoster(roster);
        // Each packValues signal stands for one row that has to reach the table, so this spy is
        // the reference count at the end. It must exist before monitoring starts, or the first
        // rows would be missed.
        QSignalSpy rows(&engine, &Engine::packValues);
        QSignalSpy ticks(&engine, &Engine::tickFinished);
        QSignalSpy state(&engine, &Engine::recordingState);
        engine.startMonitoring();
        // Some ticks are stored before the outage, so the table has rows from both sides of it.
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 5, 20000);

        QVERIFY2(m_server->stop(), qPrintable(m_server->error()));
        // The ticks are counted from the moment the recorder has noticed the loss, not from the
        // stop itself.
        QTRY_VERIFY_WITH_TIMEOUT(
            !state.isEmpty() && state.constLast().at(0).value<HistoryRecorder::Summary>().failing, 20000);
        // Thirty seconds of polling with the server away.
        const qsizetype ticksAtStop = ticks.size();
        // At a poll cycle of 200 the 30000 come to 150 ticks. The limit of 90 seconds leaves room
        // for a slow machine, since the test waits for ticks and not for time.
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= ticksAtStop + 30000 / timing.pollCycle, 90000);
        // The settings keep the port of the first start, so this and the other restarts rely on
        // the server coming back on the same port with its data.
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        QTRY_VERIFY_WITH_TIMEOUT(!state.constLast().at(0).value<HistoryRecorder::Summary>().failing, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= ticksAtStop + 30000 / timing.pollCycle + 5, 20000);
        // Shut down before counting, so that neither the number of rows polled nor the number
        // stored can change between the two readings.
        engine.shutdown();

        Database db;
        QCOMPARE(db.openConfigured(stationDir(u"reader"_qs), s), Database::Opening::Opened);
        QSqlQuery q(db.connection());
        QVERIFY(q.exec(u"select count(*) from WorkTable"_qs));
        QVERIFY(q.next());
        // A lost row would make the table's count smaller than the spy's, a doubled one larger.
        QCOMPARE(q.value(0).toLongLong(), qint64(rows.size()));
        // In the order they were polled.
        QVERIFY(q.exec(u"select Address, Date_Time from WorkTable order by Recordid"_qs));
        QHash<QString, QString> last;
        while (q.next()) {
            // The times have a fixed width and so compare correctly as text. Several polls fall
            // into one second, hence not strictly greater. For an address not met before, value()
            // gives an empty string, which no time is less than.
            QVERIFY(q.value(1).toString() >= last.value(q.value(0).toString()));
            last.insert(q.value(0).toString(), q.value(1).toString());
        }
        QCOMPARE(last.size(), 2);
    }

    void browsingComesBackAfterTheServerRestarts()
    {
        const DatabaseSettings s = freshDatabase();
        Database writer;
        QCOMPARE(writer.openConfigured(stationDir(u"writer"_qs), s), Database::Opening::Opened);
        for (int i = 0; i < 3; ++i)
            addRow(writer, u"COM1_1"_qs, u"2024-03-05 10:00:0%1"_qs.arg(i));
        Database db;
        QCOMPARE(db.openConfigured(stationDir(u"browser"_qs), s), Database::Opening::Opened);
        LazySqlModel model;
        model.setDatabase(&db);
        const TableQuery all = HistoryFilter::query(u"WorkTable"_qs, std::nullopt, std::nullopt);
        QVERIFY2(model.setQuery(all), qPrintable(model.lastError()));

        // Restarted between two refreshes: the next one connects again by itself.
        QVERIFY2(m_server->stop(), qPrintable(m_server->error()));
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        QVERIFY2(model.setQuery(all), qPrintable(model.lastError()));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnNames().mid(0, 2), QStringList({ u"Recordid"_qs, u"Address"_qs }));
        QCOMPARE(model.data(model.index(2, 2)).toString(), u"2024-03-05 10:00:02"_qs);

        // Away during a refresh: said clearly; the first refresh once it is back works.
        QVERIFY2(m_server->stop(), qPrintable(m_server->error()));
        // The refresh must fail and return; the message is then checked for the host and port, so
        // that a user can tell which server is meant.
        QVERIFY(!model.setQuery(all));
        QVERIFY2(model.lastError().contains(u"connection to the database server was lost"_qs)
                     && model.lastError().contains(s.host + u':' + QString::number(s.port)),
                 qPrintable(model.lastError()));
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        QCoreApplication::processEvents(); // as the window's event loop does between two refreshes
        QVERIFY2(model.setQuery(all), qPrintable(model.lastError()));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.data(model.index(0, 1)).toString(), u"COM1_1"_qs);
    }

    // Rows first read after a restart, with no refresh (the grid scrolled on), come over a new connection.
    void rowsFirstReadAfterARestartAreRead()
    {
        const DatabaseSettings s = freshDatabase();
        Database writer;
        QCOMPARE(writer.openConfigured(stationDir(u"writer-blocks"_qs), s), Database::Opening::Opened);
        QStringList addresses;
        // One row more than a block: rows 0 to BlockRows - 1 fill the first block, and the last
        // row lies alone in the second, which reading row 0 does not load.
        for (int i = 0; i < LazySqlModel::BlockRows + 1; ++i) {
            addresses << u"COM1_%1"_qs.arg(i);
            addRow(writer, addresses.last(), u"2024-03-05 10:00:00"_qs);
        }
        // Sorted as text, COM1_10 comes before COM1_2, so the last address of the grid need not be
        // the last one added.
        addresses.sort(); // the grid's order
        Database db;
        QCOMPARE(db.openConfigured(stationDir(u"browser-blocks"_qs), s), Database::Opening::Opened);
        LazySqlModel model;
        model.setDatabase(&db);
        QVERIFY2(model.setQuery(HistoryFilter::query(u"WorkTable"_qs, std::nullopt, std::nullopt)),
                 qPrintable(model.lastError()));
        // value() gives an empty text when the row could not be read, where at() would assert. A
        // failed read thus shows up as a failed comparison.
        QCOMPARE(model.rowTexts(0).value(1), addresses.first());

        QVERIFY2(m_server->stop(), qPrintable(m_server->error()));
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        // The first row of the second block, read for the first time on a connection that the
        // restart has broken.
        QCOMPARE(model.rowTexts(LazySqlModel::BlockRows).value(1), addresses.last());
    }

    // A window started while the server was away reaches it once it is back, without a restart.
    void historyPageReachesAServerThatWasAway()
    {
        const DatabaseSettings s = freshDatabase();
        const QString dir = stationDir(u"away"_qs);
        {
            // The inner block ends the writer's connection before the server is stopped, and
            // leaves the one row that the page has to find later.
            Database writer;
            QCOMPARE(writer.openConfigured(dir, s), Database::Opening::Opened);
            addRow(writer, u"COM1_1"_qs, u"2024-03-05 10:00:00"_qs);
        }
        QVERIFY2(m_server->stop(), qPrintable(m_server->error()));
        Database db;
        // The object is kept although opening failed: it goes to the page, which has to bring this
        // same object to the server later.
        QVERIFY(db.openConfigured(dir, s) != Database::Opening::Opened);

        EngineThread engine(dir);
        QFile::copy(QStringLiteral(CELLVANE_SOURCE_DIR "/data/English.INI"), dir + u"English.INI"_qs);
        Language words(dir, u"English"_qs);
        words.reload();
        ProgramSettings settings;
        QStringList messages;
        AppContext ctx(engine, words, settings);
        ctx.setProgramDir(dir);
        // Answers in place of a message box, which nobody would close during a test, and keeps the
        // text for the checks.
        ctx.dialogs().setResponder([&](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons) {
            messages << text;
            return QMessageBox::Ok;
        });
        ctx.setDatabase(&db);
        HistoryPage page(ctx);
        page.pageShown();
        QVERIFY(!messages.isEmpty());
        QVERIFY2(messages.last().startsWith(u"The database server "_qs + db.serverName()
                                            + u" cannot be reached"_qs),
                 qPrintable(messages.last()));

        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        auto *query = page.findChild<QPushButton *>(u"BtnQuery"_qs);
        // The click is part of the condition, so each try is a fresh query. One click might come
        // before the server accepts connections again, and waiting alone would not start another.
        QTRY_VERIFY_WITH_TIMEOUT((query->click(), page.model()->rowCount() == 1), 20000);
        QCOMPARE(page.model()->rowTexts(0).at(1), u"COM1_1"_qs);

        // Shown again after a restart: the address list is read over a new connection too.
        QVERIFY2(m_server->stop(), qPrintable(m_server->error()));
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        page.pageShown();
        auto *addresses = page.findChild<QComboBox *>(u"SelectEditAddr"_qs);
        QCOMPARE(addresses->count(), 1);
        QCOMPARE(addresses->itemText(0), u"COM1_1"_qs);
    }

    void clearingAServerTableWarnsOfEveryStation_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("notCompacted");
        QTest::newRow("Chinese") << u"China"_qs << u"所有站点"_qs << u"服务器上的数据库不在此压缩。"_qs;
        QTest::newRow("English") << u"English"_qs << u"every station on that server"_qs
                                 << u"A database on a server is not compacted from here."_qs;
    }
    void clearingAServerTableWarnsOfEveryStation()
    {
        QFETCH(QString, language);
        QFETCH(QString, warning);
        QFETCH(QString, notCompacted);
        const DatabaseSettings s = freshDatabase();
        // Each language has its own directory, so neither row finds the files of the other.
        const QString dir = stationDir(u"clear-"_qs + language);
        Database db;
        QCOMPARE(db.openConfigured(dir, s), Database::Opening::Opened);
        // Two stations' rows in one table.
        addRow(db, u"COM1_1"_qs, u"2024-03-05 10:00:00"_qs);
        addRow(db, u"ttyUSB0_3"_qs, u"2024-03-05 10:00:01"_qs);

        EngineThread engine(dir);
        for (const QString &name : { u"China.INI"_qs, u"English.INI"_qs })
            QFile::copy(QStringLiteral(CELLVANE_SOURCE_DIR "/data/") + name, dir + name);
        Language words(dir, language);
        words.reload();
        ProgramSettings settings;
        QStringList messages;
        // The responder takes this by reference, so changing it later changes the answer to the
        // next question.
        QMessageBox::StandardButton answer = QMessageBox::No;
        AppContext ctx(engine, words, settings);
        QLabel labelBar, panel0, panel3;
        QProgressBar progress;
        ctx.setProgramDir(dir);
        ctx.statusBar().setWidgets(&labelBar, &panel0, &panel3, &progress);
        ctx.dialogs().setResponder([&](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons) {
            messages << text;
            return answer;
        });
        ctx.setDatabase(&db);
        HistoryPage page(ctx);
        page.pageShown();
        QCOMPARE(page.model()->rowCount(), 2);

        auto *clear = page.findChild<QPushButton *>(u"BtnHisClear"_qs);
        // Answered with No: the question is asked, the warning is in it, and both rows are still
        // there.
        clear->click();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.at(0).contains(warning) && messages.at(0).contains(db.serverName()),
                 qPrintable(messages.at(0)));
        QCOMPARE(page.model()->rowCount(), 2);

        answer = QMessageBox::Yes;
        messages.clear();
        clear->click();
        // Now there are two messages, the question and then the result, so the result is at index
        // 1.
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(1), u"Data Clear OK！\r"_qs + notCompacted);
        QCOMPARE(page.model()->rowCount(), 0);
        QSqlQuery q(db.connection());
        QVERIFY(q.exec(u"select count(*) from WorkTable"_qs) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        // Compacting is refused for a database on a server, which is what the second half of the
        // result message tells the user.
        QVERIFY(!db.compact());
    }

    // Two stations whose ports have the same names: each row says which station wrote it, and the export
    // takes one station's rows.
    void stationsWithTheSamePortNamesStayApart()
    {
        DatabaseSettings north = freshDatabase();
        north.station = u"north"_qs;
        // Copied after the first station is set up, so both use the same database and differ only
        // in the station.
        DatabaseSettings south = north;
        south.station = u"south"_qs;
        Database a;
        Database b;
        QCOMPARE(a.openConfigured(stationDir(u"north"_qs), north), Database::Opening::Opened);
        QCOMPARE(b.openConfigured(stationDir(u"south"_qs), south), Database::Opening::Opened);
        addRow(a, u"COM3_1"_qs, u"2026-12-17 10:00:00"_qs);
        // Same address and same time as the row before it: only the station tells the two apart.
        addRow(b, u"COM3_1"_qs, u"2026-12-17 10:00:00"_qs);
        addRow(b, u"COM3_1"_qs, u"2026-12-17 10:00:01"_qs);
        QSqlQuery q(a.connection());
        QVERIFY(q.exec(u"select Station, count(*) from WorkTable group by Station order by Station"_qs));
        QStringList counts;
        while (q.next())
            counts << q.value(0).toString() + u'=' + q.value(1).toString();
        QCOMPARE(counts, (QStringList { u"north=1"_qs, u"south=2"_qs }));
        // Three rows give two pairs: the address appears once for each station that wrote it, not
        // once for each row.
        QCOMPARE(a.historyStationPacks(),
                 (QList<std::pair<QString, QString>> { { u"COM3_1"_qs, u"north"_qs },
                                                       { u"COM3_1"_qs, u"south"_qs } }));

        const QString dir = stationDir(u"exporter"_qs);
        // The exporter's own settings say north while the command line asks for south, so the test
        // also shows that the option decides.
        writeSettings(dir, north, true);
        const QString out = dir + u"south.csv"_qs;
        QProcess cli;
        cli.start(QStringLiteral(CELLVANE_CLI_PATH),
                  { u"export"_qs, u"--dir"_qs, dir, u"--out"_qs, out, u"--station"_qs, u"south"_qs });
        const Run run = finish(cli);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QFile csv(out);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(csv.readAll()).split(u'\n', Qt::SkipEmptyParts);
        // The header and the two rows of south. North's row would make it four.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).contains(u"Station"_qs), qPrintable(lines.at(0)));
        QVERIFY(lines.at(1).contains(u"south"_qs) && lines.at(2).contains(u"south"_qs));
    }

    // A server's history is as current as the last tick, and keeps the days it is told to.
    void serverHistoryIsCurrentAndKeepsItsDays()
    {
        DatabaseSettings s = freshDatabase();
        s.keepDays = 2;
        Database db;
        QCOMPARE(db.openConfigured(stationDir(u"current"_qs), s), Database::Opening::Opened);
        // Gives -1 when the query fails, so an error can't be taken for an empty table.
        const auto count = [&db] {
            QSqlQuery q(db.connection());
            return q.exec(u"select count(*) from WorkTable"_qs) && q.next() ? q.value(0).toInt() : -1;
        };
        const QString format = u"yyyy-MM-dd hh:mm:ss"_qs;
        addRow(db, u"COM1_1"_qs, QDateTime::currentDateTime().addDays(-3).toString(format));
        {
            HistoryRecorder recorder(db);
            QStringList row(TableLayout::columns(TableLayout::Table::WorkTable).size());
            row[0] = u"COM1_1"_qs;
            row[1] = QDateTime::currentDateTime().toString(format);
            row[10] = u"52.910"_qs; // Total_Voltage
            recorder.queueRow(row);
            // One tick's end: on the server at once, not after half a minute of ticks; the day's removal
            // follows the commit and takes the row three days old.
            recorder.flush();
            // Two rows went in, the one three days old and the new one. With two days kept, only
            // the new one is left, and the next query checks that it is the right one.
            QCOMPARE(count(), 1);
            QSqlQuery q(db.connection());
            QVERIFY(q.exec(u"select Date_Time from WorkTable"_qs) && q.next());
            QCOMPARE(q.value(0).toString(), row[1]);
            // For SQL and dashboards: times and figures as such, without casts.
            QVERIFY2(q.exec(u"select date_trunc('hour', time), avg(voltage), max(time) from cellvane_history "
                            "group by 1"_qs)
                         && q.next(),
                     qPrintable(q.lastError().text()));
            // Only one row is left, so there is one group and the average is its own voltage: the
            // text 52.910 comes back as the number 52.91.
            QCOMPARE(q.value(1).toDouble(), 52.91);
            QCOMPARE(q.value(2).toDateTime().toUTC(), QDateTime::fromString(row[1], format).toUTC());
        }
        addRow(db, u"COM1_1"_qs, QDateTime::currentDateTime().addDays(-3).toString(format));
        // The result is an optional, so the comparison fails both for a wrong number of rows and
        // for a removal that did not take place.
        QCOMPARE(db.removeExpiredRows(), std::optional<qint64>(1));
        QCOMPARE(count(), 1);
    }

    // A history made by the earlier version gets its times in UTC when a station first connects, told once.
    void previousVersionGetsItsTimes()
    {
        const DatabaseSettings s = freshDatabase();
        {
            Database made;
            QCOMPARE(made.openConfigured(stationDir(u"made"_qs), s), Database::Opening::Opened);
            QSqlQuery q(made.connection());
            makePreviousVersionTables(q);
            // One row with a time that can be read and one without, the latter with an empty
            // voltage too.
            QVERIFY(q.exec(u"insert into WorkTable(Address, Date_Time, Total_Voltage) values "
                           "('COM1_1', '2026-06-01 12:00:00', '51.200'), ('COM1_1', 'not a time', '')"_qs));
        }
        Database db;
        // The spy is connected before opening, because the notice comes during openConfigured().
        QSignalSpy notices(&db, &Database::serverNotice);
        QCOMPARE(db.openConfigured(stationDir(u"converts"_qs), s), Database::Opening::Opened);
        QCOMPARE(notices.size(), 1);
        // One and not two: the row whose time can't be read is not counted as converted.
        QVERIFY2(notices.at(0).at(0).toString().contains(u"1 rows of worktable"_qs),
                 qPrintable(notices.at(0).at(0).toString()));
        QSqlQuery q(db.connection());
        QVERIFY(q.exec(u"select time, voltage from cellvane_history order by id"_qs) && q.next());
        // The old text is taken as local time. On a machine two hours ahead of UTC, 12:00 has to
        // come back as 10:00 UTC.
        QCOMPARE(q.value(0).toDateTime().toUTC(), QDateTime(QDate(2026, 6, 1), QTime(12, 0)).toUTC());
        QCOMPARE(q.value(1).toDouble(), 51.2);
        // Text that is no time or no figure becomes null in the view, and the row itself stays.
        QVERIFY(q.next() && q.value(0).isNull() && q.value(1).isNull());
        QCOMPARE(db.openConfigured(stationDir(u"converts"_qs), s), Database::Opening::Opened);
        QCOMPARE(notices.size(), 1);
    }

    // What a station's user may do on the server decides what it makes; it records wherever the tables it
    // needs are there for it, and says once what it could not make.
    void recordsWithTheRightsItHas_data()
    {
        QTest::addColumn<QString>("tables"); // made by: "administrator", "previous version", "nobody"
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("station"); // the Station of a row written, or the error's words
        QTest::addColumn<bool>("marks"); // whether it may move its mark on
        QTest::newRow("tables made by an administrator")
            << u"administrator"_qs << true << u"limited-station"_qs << true;
        QTest::newRow("tables of the previous version")
            << u"previous version"_qs << true << QString() << true;
        QTest::newRow("no tables, no right to make them")
            << u"nobody"_qs << false << u"CREATE right"_qs << true;
        QTest::newRow("its mark not to be moved")
            << u"administrator"_qs << true << u"may not update cellvane_marks"_qs << false;
    }

    void recordsWithTheRightsItHas()
    {
        QFETCH(QString, tables);
        QFETCH(bool, opens);
        QFETCH(QString, station);
        QFETCH(bool, marks);
        DatabaseSettings owner = freshDatabase();
        Database admin;
        // Opening as the owner makes the current tables, which is all that the rows named
        // administrator need.
        admin.openConfigured(stationDir(u"owner"_qs), owner);
        QSqlQuery q(admin.connection());
        // Roles belong to the whole server and not to one database, so from the second data row on
        // the role exists and this statement fails. Its result is therefore not checked.
        q.exec(u"create role limited login password '"_qs + Password + u'\'');
        // The tables are replaced before the grants below, since a grant covers the tables that
        // exist at that moment and is lost when a table is dropped.
        if (tables == u"previous version") {
            makePreviousVersionTables(q);
        } else if (tables == u"nobody") {
            QVERIFY(q.exec(u"drop view cellvane_history, cellvane_records"_qs));
            QVERIFY(q.exec(u"drop table WorkTable, WorkTableLog, cellvane_marks"_qs));
        }
        // Reading and adding rows, and moving on its own mark of what is stored.
        QVERIFY(q.exec(u"grant select, insert on all tables in schema public to limited"_qs));
        // Not checked, because in the row without tables there is no cellvane_marks to grant
        // anything on.
        if (marks)
            q.exec(u"grant update on cellvane_marks to limited"_qs);
        // A bigserial column takes its number from a sequence, so the right to insert is not
        // enough without usage on that sequence.
        QVERIFY(q.exec(u"grant usage on all sequences in schema public to limited"_qs));

        // The password file is carried over from the owner, which works because the role was
        // created with the same password.
        DatabaseSettings limited = owner;
        limited.user = u"limited"_qs;
        limited.station = u"limited-station"_qs;
        Database db;
        QSignalSpy notices(&db, &Database::serverNotice);
        const QString dir = stationDir(u"limited"_qs);
        QCOMPARE(db.openConfigured(dir, limited) == Database::Opening::Opened, opens);
        if (!opens) {
            QVERIFY2(db.lastError().contains(station) && db.lastError().contains(u"limited"_qs),
                     qPrintable(db.lastError()));
            return;
        }
        // As a station records: a tick's rows and the mark of what is stored, in one commit.
        const auto record = [&db](const QString &time) {
            // True only if the recorder is storing and nothing is left in its journal, so a row
            // that merely waits counts as not recorded.
            HistoryRecorder recorder(db);
            QStringList row(TableLayout::columns(TableLayout::Table::WorkTable).size());
            row[0] = u"COM1_1"_qs;
            row[1] = time;
            recorder.queueRow(row);
            recorder.flush();
            return recorder.summary().storing && recorder.summary().journaled == 0;
        };
        if (!marks) {
            // Nothing stored twice, nothing lost: the rows wait, and the right missing is named.
            QVERIFY(!record(u"2026-12-17 10:00:00"_qs));
            QVERIFY2(db.lastError().contains(station), qPrintable(db.lastError()));
            return;
        }
        QVERIFY2(record(u"2026-12-17 10:00:00"_qs), qPrintable(db.lastError()));
        // Opened again, as after a lost connection: still told only once.
        QCOMPARE(db.openConfigured(dir, limited), Database::Opening::Opened);
        QVERIFY2(record(u"2026-12-17 10:00:01"_qs), qPrintable(db.lastError()));
        QSqlQuery rows(admin.connection());
        QVERIFY(rows.exec(u"select count(*) from WorkTable"_qs) && rows.next());
        // Counted over the owner's connection: one row for each of the two calls, so opening again
        // neither lost nor repeated the first.
        QCOMPARE(rows.value(0).toInt(), 2);
        // An empty station marks the tables of the previous version. The one notice after two
        // openings names the column that the limited user could not add.
        if (station.isEmpty()) {
            QCOMPARE(notices.size(), 1);
            QVERIFY2(notices.at(0).at(0).toString().contains(u"worktable.station"_qs),
                     qPrintable(notices.at(0).at(0).toString()));
        } else {
            QCOMPARE(notices.size(), 0);
            QVERIFY(rows.exec(u"select distinct Station from WorkTable"_qs) && rows.next());
            QCOMPARE(rows.value(0).toString(), station);
        }
    }

    // TLS to the server as libpq does it: verify-full against the authority that signed the server's
    // certificate; another authority is refused.
    void tlsToTheServer_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("authority");
        QTest::addColumn<bool>("opens");
        QTest::newRow("verify-full, its authority") << u"verify-full"_qs << u"ca.crt"_qs << true;
        QTest::newRow("verify-full, another authority") << u"verify-full"_qs << u"other-ca.crt"_qs << false;
        QTest::newRow("an SSL mode libpq does not know") << u"verify-most"_qs << u"ca.crt"_qs << false;
    }

    void tlsToTheServer()
    {
        QFETCH(QString, mode);
        QFETCH(QString, authority);
        QFETCH(bool, opens);
        if (!m_tlsServer) {
            // QTemporaryDir gives its directory to the owner alone. With this right a server
            // running under another account can reach the files inside by their path.
            QFile::setPermissions(m_tls.path(), QFile::permissions(m_tls.path()) | QFileDevice::ExeOther);
            // The script has to run before the server is made, because the server is given this
            // directory and the rows pick their authority from it.
            QCOMPARE(QProcess::execute(QStringLiteral(CELLVANE_SOURCE_DIR "/scripts/tls-certs.sh"),
                                       { m_tls.path() }),
                     0);
            m_tlsServer = std::make_unique<PgServer>(Password, m_tls.path());
            QVERIFY2(m_tlsServer->start(), qPrintable(m_tlsServer->error()));
        }
        // Built by hand, since freshDatabase() creates its databases on the other server. No name
        // is set, so the default of DatabaseSettings applies.
        DatabaseSettings s;
        s.driver = u"QPSQL"_qs;
        s.host = u"127.0.0.1"_qs;
        s.port = m_tlsServer->port();
        s.user = u"cellvane"_qs;
        s.passwordFile = m_files.filePath(u"pg-password"_qs);
        s.sslMode = mode;
        s.sslRootCert = m_tls.filePath(authority);
        Database db;
        const Database::Opening status = db.openConfigured(stationDir(u"tls"_qs), s);
        QVERIFY2((status == Database::Opening::Opened) == opens, qPrintable(db.lastError()));
        if (opens) {
            QSqlQuery q(db.connection());
            // Asks the server about this very connection, so a connection that had quietly gone
            // without encryption would fail here.
            QVERIFY(q.exec(u"select ssl from pg_stat_ssl where pid = pg_backend_pid()"_qs) && q.next());
            QVERIFY(q.value(0).toBool());
        } else {
            // The two refusals differ: a wrong authority is reported as a certificate problem, an
            // unknown mode by the name of the setting.
            QVERIFY2(db.lastError().contains(mode == u"verify-full" ? u"certificate"_qs : u"SslMode"_qs),
                     qPrintable(db.lastError()));
        }
    }

    void wrongPasswordIsToldAndPollingGoesOn()
    {
        const DatabaseSettings s = freshDatabase();
        PackSimulator sim;
        sim.setAdvanceInterval(0);
        const QString port = sim.addPort({ 1 }).slavePath();
        const QString dir = stationDir(u"wrong"_qs);
        // No password file in the settings, so the wrong password from the environment is the only
        // one the monitor has.
        writeSettings(dir, s, false);
        const QString wrong = u"not-the-password"_qs;
        auto monitor = startMonitor(dir, port, u"1"_qs, wrong);
        const Run run = finish(*monitor);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains(u"cannot be opened"_qs)
                     && run.err.contains(u"password authentication failed"_qs),
                 qPrintable(run.err));
        // The password must not show up in the output, not even a wrong one.
        QVERIFY(!run.err.contains(wrong) && !run.out.contains(wrong));
        // Polled all the same: the table shows the pack after each cycle.
        QCOMPARE(run.out.count(port), 5);
    }
};

// HistoryPage and the message boxes are widgets and need the QApplication that this macro creates
// in a program built with Qt Widgets.
QTEST_MAIN(tst_ServerDatabase)
#include "tst_serverdatabase.moc"
