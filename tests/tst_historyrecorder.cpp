// The history recorder on a real database file: rows of a tick in one commit, kept in memory while the
// database cannot take them, a killed process, and what the window shows meanwhile.
#include "SimWindowFixture.h"
#include "base/Language.h"
#include "pack/ReplyDecoder.h"
#include "present/RecordingTexts.h"
#include "storage/Database.h"
#include "storage/HistoryRecorder.h"
#include "storage/LazySqlModel.h"
#include "storage/RecordingThread.h"
#include "ui/common/StatusPanel.h"
#include "ui/records/HistoryPage.h"

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using Table = TableLayout::Table;

namespace {

constexpr int Packs = 16;
const char *const ChildSwitch = "--record-until-killed";

int columnIndex(const QString &name)
{
    return int(TableLayout::columnNames(Table::WorkTable).indexOf(name));
}

// A full row whose CycleNum is its running number n, from pack n % 16 + 1.
QStringList numberedRow(qint64 n)
{
    QStringList row(TableLayout::columns(Table::WorkTable).size(), u"3.301"_s);
    row[0] = u"ttyUSB0_%1"_s.arg(n % Packs + 1);
    row[1] = u"2024-03-05 10:00:00"_s;
    row[2] = u"充电"_s;
    row[columnIndex(u"CycleNum"_s)] = QString::number(n);
    row[columnIndex(u"BMS_ISDN"_s)] = QString();
    return row;
}

// The running numbers of the stored rows, in the order they were stored.
QList<qint64> storedNumbers(Database &db)
{
    QList<qint64> numbers;
    QSqlQuery q(db.connection());
    q.exec(u"select CycleNum from WorkTable order by Recordid"_s);
    while (q.next())
        numbers.append(q.value(0).toLongLong());
    return numbers;
}

QList<qint64> range(qint64 first, qint64 last)
{
    QList<qint64> numbers;
    for (qint64 n = first; n <= last; ++n)
        numbers.append(n);
    return numbers;
}

QString integrity(Database &db)
{
    QSqlQuery q(db.connection());
    return q.exec(u"PRAGMA integrity_check"_s) && q.next() ? q.value(0).toString() : q.lastError().text();
}

// The helper process of the kill test: records ticks of 16 rows into the database of `dir` as fast as it
// can, numbering on from what is stored or journaled, and prints how many rows there are after each
// flush.
// The same through the recording thread, as the engine hands rows over: now and then a late reply's row
// between ticks, half of each tick at the end of a port's round, the rest with the tick's flush. Each
// flush's report says the rows so far are in the journal.
int recordThroughThreadUntilKilled(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    qint64 next = 0;
    {
        Database db;
        if (db.openOrCreate(dir) != Database::Opening::Opened)
            return 2;
        next = storedNumbers(db).size();
    }
    RecordingThread recording(dir, DatabaseSettings {});
    qint64 tick = 0;
    const auto handOverTick = [&] {
        if (tick++ % 7 == 3)
            recording.queueRows({ numberedRow(next++) });
        std::vector<QStringList> round;
        for (int pack = 0; pack < Packs / 2; ++pack)
            round.push_back(numberedRow(next++));
        recording.journal(std::move(round));
        std::vector<QStringList> last;
        for (int pack = Packs / 2; pack < Packs; ++pack)
            last.push_back(numberedRow(next++));
        recording.flush(std::move(last), true);
    };
    QObject::connect(&recording, &RecordingThread::flushed, &app, [&](const HistoryRecorder::Summary &rows) {
        if (!rows.storing || rows.memoryOnly > 0)
            QCoreApplication::exit(3);
        std::printf("%lld\n", next);
        std::fflush(stdout);
        handOverTick();
    });
    handOverTick();
    return app.exec();
}

int recordUntilKilled(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    ReplyDecoder decoder;
    Language language(dir);
    Database db;
    if (db.openOrCreate(dir) != Database::Opening::Opened)
        return 2;
    HistoryRecorder recorder(decoder, language, db);
    qint64 next = storedNumbers(db).size() + recorder.queuedRows();
    for (;;) {
        for (int pack = 0; pack < Packs; ++pack)
            recorder.queueRow(numberedRow(next++));
        recorder.flush();
        if (!recorder.isStoring())
            return 3;
        std::printf("%lld\n", next);
        std::fflush(stdout);
    }
}

// Files may grow no further while it lives: a full disk for this process.
class FullDisk
{
public:
    explicit FullDisk(const QString &databaseFile)
    {
        m_previous = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        const qint64 limit = qMax(QFileInfo(databaseFile).size(), QFileInfo(databaseFile + u"-wal"_s).size());
        const rlimit full { rlim_t(limit), m_old.rlim_max };
        setrlimit(RLIMIT_FSIZE, &full);
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_previous);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

private:
    rlimit m_old {};
    void (*m_previous)(int) = nullptr;
};

} // namespace

class tst_HistoryRecorder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A row's texts as the file stores them, whether appended at once or through the journal and its commit
    // (where they wait packed as UTF-8): byte for byte as given, but what journaled rows have always lost
    // (a leading byte order mark; a lone surrogate is '?' there, U+FFFD at once). A null text is NULL at
    // once and empty through the journal, which keeps no nulls.
    void rowTextsStoredAsGiven_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("throughJournal");
        QTest::addColumn<QByteArray>("stored");
        const QList<std::pair<const char *, QString>> texts {
            { "plain", u"Charging"_s },
            { "Chinese", u"充电"_s },
            { "empty", u""_s },
            { "beyond the basic plane", u"\U0001D11E cell"_s },
            { "NUL inside", u"SN"_s + QChar(0) + QChar(0) + u"07"_s },
            { "long", QString(u"电压3.301 "_s).repeated(40) },
        };
        for (const auto &[name, text] : texts) {
            QTest::addRow("%s", name) << text << false << text.toUtf8();
            QTest::addRow("%s, through the journal", name) << text << true << text.toUtf8();
        }
        const QString bom = QChar(0xFEFF) + u"SN07"_s;
        QTest::addRow("byte order mark first") << bom << false << QByteArray("\xEF\xBB\xBFSN07");
        QTest::addRow("byte order mark first, through the journal") << bom << true << QByteArray("SN07");
        const QString lone = u"a"_s + QChar(0xD800) + u"b"_s;
        QTest::addRow("lone surrogate") << lone << false
                                        << QByteArray("a\xEF\xBF\xBD"
                                                      "b");
        QTest::addRow("lone surrogate, through the journal") << lone << true << QByteArray("a?b");
    }

    void rowTextsStoredAsGiven()
    {
        QFETCH(QString, text);
        QFETCH(bool, throughJournal);
        QFETCH(QByteArray, stored);
        QTemporaryDir dir;
        Database db;
        QCOMPARE(db.openOrCreate(dir.path() + u'/'), Database::Opening::Opened);
        QStringList row = numberedRow(1);
        row[2] = text;
        if (throughJournal) {
            ReplyDecoder decoder;
            Language language(dir.path());
            HistoryRecorder recorder(decoder, language, db);
            recorder.setFollowing(true);
            recorder.queueRow(row);
            recorder.flush();
            QCOMPARE(recorder.queuedRows(), 0);
        } else {
            QVERIFY(db.appendRow(Table::WorkTable, row));
        }
        QSqlQuery q(db.connection());
        QVERIFY(q.exec(
            u"select typeof(Status), CAST(Status AS BLOB), typeof(BMS_ISDN), CycleNum from WorkTable"_s));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), u"text"_s);
        QCOMPARE(q.value(1).toByteArray(), stored);
        QCOMPARE(q.value(2).toString(), throughJournal ? u"text"_s : u"null"_s);
        QCOMPARE(q.value(3).toString(), u"1"_s);
        QVERIFY(!q.next());
    }

    // Packed bytes that are no UTF-8 (a journal damaged past its checksum) go in as the unpacked text would
    // read them, with replacement characters, never as bytes no reader can decode; here in more texts of
    // the row than the insert mends without an allocation.
    void packedBytesThatAreNoUtf8()
    {
        QTemporaryDir dir;
        Database db;
        QCOMPARE(db.openOrCreate(dir.path() + u'/'), Database::Opening::Opened);
        const QStringList row = numberedRow(1);
        QByteArray packed = RowJournal::pack(row);
        const auto offsetOf = [&](qsizetype column) {
            return qsizetype(RowJournal::fields(packed).at(column).data() - packed.constData());
        };
        // The status "充电": its first byte becomes a lone continuation byte, and its second character loses
        // its last byte to a stray ASCII one. Five figures "3.301" begin with a byte no UTF-8 has.
        const qsizetype status = offsetOf(2);
        packed[status] = char(0x80);
        packed[status + 5] = 'x';
        QList<qsizetype> damaged { 2 };
        for (qsizetype column = 3; column < row.size() && damaged.size() < 6; ++column) {
            if (row.at(column) == u"3.301"_s) {
                packed[offsetOf(column)] = char(0xFF);
                damaged << column;
            }
        }
        QCOMPARE(damaged.size(), 6);
        const QByteArrayView rows[] = { packed };
        QCOMPARE(db.appendRows(Table::WorkTable, rows).value_or(Database::Appended {}).stored, 1);
        QSqlQuery q(db.connection());
        QVERIFY(q.exec(u"select * from WorkTable"_s));
        QVERIFY(q.next());
        for (qsizetype column : std::as_const(damaged)) {
            const QByteArrayView text = RowJournal::fields(packed).at(column);
            QVERIFY(!text.isValidUtf8());
            const QString name = TableLayout::columns(Table::WorkTable).at(column).name;
            QCOMPARE(q.value(name).toString().toUtf8(), QString::fromUtf8(text).toUtf8());
        }
    }

    void ticksJournaledThenCommittedTogether()
    {
        QTemporaryDir dir;
        const QString programDir = dir.path() + u'/';
        const QString journal = HistoryRecorder::journalPath(Database::filePath(programDir));
        ReplyDecoder decoder;
        Language language(dir.path());
        Database db;
        QCOMPARE(db.openOrCreate(programDir), Database::Opening::Opened);
        HistoryRecorder recorder(decoder, language, db);
        QSignalSpy appended(&db, &Database::rowAppended);
        QVERIFY(recorder.isJournaling());
        const quint32 generation = RowJournal::read(journal)->generation;
        qint64 next = 0;
        const auto tick = [&] {
            for (int pack = 0; pack < Packs; ++pack)
                recorder.queueRow(numberedRow(next++));
            recorder.flush();
        };

        // Each tick end puts the tick's rows in the journal; the database gets them a minute of ticks later.
        for (int i = 1; i < HistoryRecorder::FlushesPerCommit; ++i) {
            tick();
            QCOMPARE(RowJournal::read(journal)->rows.size(), std::size_t(i * Packs));
        }
        QCOMPARE(storedNumbers(db).size(), 0);
        QCOMPARE(RowJournal::unpack(RowJournal::read(journal)->rows.back()), numberedRow(next - 1));
        tick();
        QCOMPARE(storedNumbers(db), range(0, next - 1));
        QCOMPARE(appended.size(), next);
        QCOMPARE(recorder.queuedRows(), 0);
        QCOMPARE(db.batchMark().value_or(-1), qint32(generation));
        QCOMPARE(RowJournal::read(journal)->generation, generation + 1);
        QCOMPARE(RowJournal::read(journal)->rows.size(), std::size_t(0));
        QVERIFY(recorder.isStoring());
        QCOMPARE(RecordingTexts::state(recorder.summary()).en, QString());

        // The history page in view: every tick is committed.
        recorder.setFollowing(true);
        tick();
        QCOMPARE(storedNumbers(db).size(), next);

        // A row from outside any tick does not wait for one for ever.
        recorder.setFollowing(false);
        recorder.queueRow(numberedRow(next++));
        QTRY_COMPARE_WITH_TIMEOUT(RowJournal::read(journal)->rows.size(), std::size_t(1),
                                  HistoryRecorder::HoldMs + 5000);

        // Texts come back as they went in.
        QStringList odd = numberedRow(next++);
        odd[columnIndex(u"BMS_Version"_s)] = u"V1.2\u00e9\u4e2d"_s + QString(300, u'x');
        odd[columnIndex(u"Status"_s)] = QString();
        recorder.queueRow(odd);
        recorder.commit();
        QSqlQuery q(db.connection());
        QVERIFY(q.exec(u"select * from WorkTable order by Recordid desc limit 1"_s) && q.next());
        for (int c = 0; c < odd.size(); ++c)
            QCOMPARE(q.value(c + 1).toString(), odd.at(c));
        QCOMPARE(storedNumbers(db), range(0, next - 1));
    }

    void journalLeftBehindIsReplayedOnce()
    {
        QTemporaryDir dir;
        const QString programDir = dir.path() + u'/';
        const QString journal = HistoryRecorder::journalPath(Database::filePath(programDir));
        ReplyDecoder decoder;
        Language language(dir.path());
        Database db;
        QCOMPARE(db.openOrCreate(programDir), Database::Opening::Opened);
        qint64 next = 0;
        const auto journaledTick = [&](HistoryRecorder &recorder) {
            for (int pack = 0; pack < Packs; ++pack)
                recorder.queueRow(numberedRow(next++));
            recorder.flush();
        };

        // Killed after its commit but before the journal started again: the rows are not written twice.
        {
            HistoryRecorder recorder(decoder, language, db);
            journaledTick(recorder);
            QFile::remove(journal + u".copy"_s);
            QVERIFY(QFile::copy(journal, journal + u".copy"_s));
            recorder.commit();
        }
        QVERIFY(QFile::remove(journal));
        QVERIFY(QFile::rename(journal + u".copy"_s, journal));
        {
            HistoryRecorder recorder(decoder, language, db);
            QCOMPARE(recorder.queuedRows(), 0);
            // Killed with two ticks journaled and a torn block after them.
            journaledTick(recorder);
            journaledTick(recorder);
        }
        QFile file(journal);
        QVERIFY(file.open(QIODevice::Append));
        file.write(QByteArray::fromHex("0000040012345678"));
        file.close();
        {
            // The next run takes both ticks up, writes its own after them, and is killed again.
            HistoryRecorder recorder(decoder, language, db);
            QCOMPARE(recorder.queuedRows(), 2 * Packs);
            journaledTick(recorder);
        }
        HistoryRecorder recorder(decoder, language, db);
        QCOMPARE(recorder.queuedRows(), 3 * Packs);
        recorder.commit();
        QCOMPARE(storedNumbers(db), range(0, next - 1));
        QCOMPARE(integrity(db), u"ok"_s);
    }

    // What an earlier run left in the journal, damaged in the ways files get damaged: every whole block is
    // taken up, and a damaged file is kept aside rather than written over.
    void journalDamage_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QList<qint64>>("kept");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("garbage at start") << u"start"_s << range(0, 3 * Packs - 1) << true;
        QTest::newRow("bytes flipped in the middle block")
            << u"middle"_s << range(0, Packs - 1) + range(2 * Packs, 3 * Packs - 1) << true;
        QTest::newRow("torn last block") << u"torn"_s << range(0, 3 * Packs - 1) << false;
        QTest::newRow("first format, whole") << u"old"_s << range(0, 3 * Packs - 1) << false;
    }
    void journalDamage()
    {
        QFETCH(QString, damage);
        QFETCH(QList<qint64>, kept);
        QFETCH(bool, setAside);
        QTemporaryDir dir;
        const QString programDir = dir.path() + u'/';
        const QString journal = HistoryRecorder::journalPath(Database::filePath(programDir));
        ReplyDecoder decoder;
        Language language(dir.path());
        Database db;
        QCOMPARE(db.openOrCreate(programDir), Database::Opening::Opened);
        {
            // Three ticks journaled, then killed.
            HistoryRecorder recorder(decoder, language, db);
            for (qint64 n = 0; n < 3 * Packs; ++n) {
                recorder.queueRow(numberedRow(n));
                if (n % Packs == Packs - 1)
                    recorder.flush();
            }
        }
        QFile file(journal);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        QCOMPARE(QFileInfo(journal).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
        if (damage == u"start") {
            bytes.replace(0, 6, "garbag");
        } else if (damage == u"middle") {
            const qsizetype middle = bytes.indexOf("CVRB", bytes.indexOf("CVRB") + 1);
            bytes.replace(middle + 200, 4, "\xff\xfe\xfd\xfc");
        } else if (damage == u"torn") {
            bytes += QByteArray("CVRB\0\0\0\1\0\0\4\0", 12);
        } else {
            // The first format: magic, generation, blocks of length, CRC-16 of the payload, payload.
            QByteArray old("CVRJ\0\0\0\1", 8);
            for (int tick = 0; tick < 3; ++tick) {
                QByteArray payload;
                for (qint64 n = tick * Packs; n < (tick + 1) * Packs; ++n) {
                    const QByteArray row = RowJournal::pack(numberedRow(n));
                    payload += QByteArray(4, '\0');
                    qToBigEndian(quint32(row.size()), payload.data() + payload.size() - 4);
                    payload += row;
                }
                QByteArray head(6, '\0');
                qToBigEndian(quint32(payload.size()), head.data());
                qToBigEndian(qChecksum(payload), head.data() + 4);
                old += head + payload;
            }
            bytes = old;
        }
        file.resize(0);
        file.seek(0);
        file.write(bytes);
        file.close();

        HistoryRecorder recorder(decoder, language, db);
        QSignalSpy notes(&recorder, &HistoryRecorder::noted);
        QCOMPARE(recorder.queuedRows(), kept.size());
        recorder.commit();
        QCOMPARE(storedNumbers(db), kept);
        const QStringList aside = QDir(dir.path() + u"/DATA"_s).entryList({ u"WORK.mdb-rows.damaged-*"_s });
        QCOMPARE(aside.size(), setAside ? 1 : 0);
        QTRY_COMPARE(notes.size(), setAside ? 1 : 0);
        if (setAside) {
            const auto note = notes.first().first().value<Incident>();
            QCOMPARE(note.kind, Incident::Kind::JournalDamaged);
            QCOMPARE(note.figure(1), kept.size());
            QCOMPARE(note.other, dir.path() + u"/DATA/"_s + aside.first());
        }
    }

    // A journal removed while the program runs is made again whole at the next tick end; a database file
    // that is no database is kept aside and a new one takes the rows.
    void journalRemovedAndDatabaseDamaged()
    {
        QTemporaryDir dir;
        const QString programDir = dir.path() + u'/';
        const QString file = Database::filePath(programDir);
        QDir().mkpath(dir.path() + u"/DATA"_s);
        QFile garbage(file);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, 'x'));
        garbage.close();
        ReplyDecoder decoder;
        Language language(dir.path());
        Database db;
        QCOMPARE(db.openOrCreate(programDir), Database::Opening::Opened);
        QVERIFY(db.damagedAside().startsWith(file + u".damaged-"_s));
        QCOMPARE(QFileInfo(db.damagedAside()).size(), 8192);
        {
            HistoryRecorder recorder(decoder, language, db);
            QSignalSpy notes(&recorder, &HistoryRecorder::noted);
            for (qint64 n = 0; n < 2 * Packs; ++n) {
                recorder.queueRow(numberedRow(n));
                if (n == Packs - 1) {
                    recorder.flush();
                    QVERIFY(QFile::remove(HistoryRecorder::journalPath(file)));
                }
            }
            recorder.flush();
            QCOMPARE(notes.size(), 1);
            QCOMPARE(notes.first().first().value<Incident>().kind, Incident::Kind::JournalRemoved);
        }
        HistoryRecorder recorder(decoder, language, db);
        recorder.commit();
        QCOMPARE(storedNumbers(db), range(0, 2 * Packs - 1));
    }

    // A server that is down at start: the rows of the very first ticks are in its spool journal on disk.
    void serverDownAtStartJournalsFromTheFirstTick()
    {
        QTemporaryDir dir;
        const QString programDir = dir.path() + u'/';
        DatabaseSettings server;
        server.driver = u"QPSQL"_s;
        server.host = u"127.0.0.1"_s;
        server.port = 1;
        ReplyDecoder decoder;
        Language language(dir.path());
        Database db;
        db.openConfigured(programDir, server);
        QVERIFY(!db.isOpen());
        {
            HistoryRecorder recorder(decoder, language, db);
            for (qint64 n = 0; n < Packs; ++n)
                recorder.queueRow(numberedRow(n));
            recorder.flush();
            QCOMPARE(recorder.summary().journaled, Packs);
            QCOMPARE(recorder.summary().memoryOnly, 0);
            QVERIFY(RecordingTexts::state(recorder.summary())
                        .en.contains(u"%1 rows wait in the journal"_s.arg(Packs)));
        }
        const std::optional<RowJournal::Contents> spool
            = RowJournal::read(HistoryRecorder::journalPath(db.path()));
        QVERIFY(spool);
        QCOMPARE(spool->rows.size(), size_t(Packs));
        QCOMPARE(spool->rowGenerations.front(), RowJournal::UnknownGeneration);
        QCOMPARE(RowJournal::unpack(spool->rows.back()), numberedRow(Packs - 1));
    }

    void fullDiskEpisodeLosesNothing()
    {
        QTemporaryDir dir;
        ReplyDecoder decoder;
        Language language(dir.path());
        Database db;
        QCOMPARE(db.openOrCreate(dir.path() + u'/'), Database::Opening::Opened);
        HistoryRecorder recorder(decoder, language, db);
        QSignalSpy failed(&recorder, &HistoryRecorder::recordingFailed);
        QSignalSpy changed(&recorder, &HistoryRecorder::stateChanged);
        qint64 next = 0;
        const auto tick = [&] {
            for (int pack = 0; pack < Packs; ++pack)
                recorder.queueRow(numberedRow(next++));
            recorder.flush();
        };
        for (int i = 0; i < 5; ++i)
            tick();
        recorder.commit();
        QCOMPARE(changed.size(), 0);

        // Five minutes of 2 s ticks on a full disk.
        constexpr int FullTicks = 150;
        {
            const FullDisk full(Database::filePath(dir.path() + u'/'));
            for (int i = 0; i < FullTicks; ++i)
                tick();
        }
        QVERIFY(!recorder.isStoring());
        QCOMPARE(failed.size(), 1);
        QVERIFY(!failed.first().first().toString().isEmpty());
        QVERIFY(changed.size() >= FullTicks - HistoryRecorder::FlushesPerCommit);
        QCOMPARE(recorder.queuedRows(), FullTicks * Packs);
        QCOMPARE(recorder.lostRows(), 0);
        QCOMPARE(storedNumbers(db).size(), 5 * Packs);
        // The journal took what it could before the disk was full for it too; the rest is said to be in
        // memory only.
        const HistoryRecorder::Summary waiting = recorder.summary();
        QCOMPARE(waiting.journaled + waiting.memoryOnly, FullTicks * Packs);
        QVERIFY(waiting.journaled > 0);
        QVERIFY(
            RecordingTexts::state(recorder.summary())
                .en.startsWith(
                    u"History recording paused: the database cannot be written, %1 rows wait in the journal"_s
                        .arg(waiting.journaled)));
        QVERIFY(RecordingTexts::state(recorder.summary()).zh.contains(QString::number(waiting.journaled)));

        // Space again: the next tick end writes the backlog and its own rows, in order.
        const qsizetype changes = changed.size();
        tick();
        QVERIFY(recorder.isStoring());
        QCOMPARE(recorder.queuedRows(), 0);
        // The indication changes at that tick: once, or twice when the journal was tried again in it too.
        QVERIFY(changed.size() == changes + 1 || changed.size() == changes + 2);
        QCOMPARE(RecordingTexts::state(recorder.summary()).en, QString());
        QCOMPARE(storedNumbers(db), range(0, next - 1));
        QCOMPARE(integrity(db), u"ok"_s);
        QCOMPARE(failed.size(), 1);
        QVERIFY(recorder.isJournaling());
    }

    void boundDropsOldestAndCountsThem()
    {
        // The database could not even be made at start-up: DATA is a file.
        QTemporaryDir dir;
        const QString programDir = dir.path() + u'/';
        QFile blocker(programDir + u"DATA"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ReplyDecoder decoder;
        Language language(dir.path());
        Database db;
        QCOMPARE(db.openOrCreate(programDir), Database::Opening::NewFailed);
        HistoryRecorder recorder(decoder, language, db);
        QSignalSpy failed(&recorder, &HistoryRecorder::recordingFailed);
        recorder.commit();
        QCOMPARE(failed.size(), 1);
        QVERIFY(!recorder.isStoring());

        // Twice what the spool holds: the oldest give way in steps, each drop counted.
        recorder.setSpoolBytes(1024 * 1024);
        const qint64 total = 2 * 1024 * 1024 / RowJournal::pack(numberedRow(0)).size();
        QSignalSpy notes(&recorder, &HistoryRecorder::noted);
        for (qint64 n = 0; n < total; ++n)
            recorder.queueRow(numberedRow(n));
        recorder.flush();
        const qint64 lost = recorder.lostRows();
        QVERIFY(lost > total / 3);
        QCOMPARE(recorder.queuedRows() + lost, total);
        QVERIFY(RecordingTexts::state(recorder.summary()).en.endsWith(u", %1 lost"_s.arg(lost)));
        QVERIFY(RecordingTexts::state(recorder.summary()).zh.endsWith(u"，已丢失 %1 条"_s.arg(lost)));
        QVERIFY(notes.size() >= 2);
        QCOMPARE(notes.first().first().value<Incident>().kind, Incident::Kind::SpoolNearlyFull);
        QVERIFY(std::any_of(notes.cbegin(), notes.cend(), [lost](const QList<QVariant> &note) {
            const auto incident = note.first().value<Incident>();
            return incident.kind == Incident::Kind::SpoolFull && incident.figure(2) == lost;
        }));

        // The disk mended: the file opens at the next tick end, without a restart.
        QVERIFY(QFile::remove(programDir + u"DATA"_s));
        recorder.flush();
        QVERIFY(db.isOpen());
        QVERIFY(recorder.isStoring());
        QVERIFY(recorder.isJournaling());
        QCOMPARE(storedNumbers(db), range(lost, total - 1));
        QCOMPARE(RecordingTexts::state(recorder.summary()).en,
                 u"History recording: %1 rows lost"_s.arg(lost));
        QCOMPARE(failed.size(), 1);
    }

    void killedProcessLosesAtMostItsTick_data()
    {
        QTest::addColumn<QString>("recording");
        QTest::addColumn<int>("lastTickRows");
        QTest::newRow("recorder") << u"recorder"_s << Packs;
        // A tick's rows come in three hand-overs there: any part of it may be in.
        QTest::newRow("recording thread") << u"thread"_s << -(Packs + 1);
    }

    void killedProcessLosesAtMostItsTick()
    {
        QFETCH(QString, recording);
        QFETCH(int, lastTickRows);
        QTemporaryDir dir;
        const QString programDir = dir.path() + u'/';
        qint64 reported = 0;
        for (int round = 0; round < 3; ++round) {
            QProcess child;
            QByteArray output;
            child.start(QCoreApplication::applicationFilePath(),
                        { QString::fromLatin1(ChildSwitch), programDir, recording });
            QVERIFY(child.waitForStarted());
            const auto lastReported = [&] {
                output += child.readAllStandardOutput();
                return output.trimmed().split('\n').last().toLongLong();
            };
            // Long enough for several commits and a journal in between.
            const qint64 start = reported;
            QTRY_VERIFY_WITH_TIMEOUT(lastReported() >= start + 100 * Packs, 30000);
            child.kill();
            QVERIFY(child.waitForFinished());
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            reported = lastReported();

            Database db;
            QVERIFY(db.open(Database::filePath(programDir)));
            QCOMPARE(integrity(db), u"ok"_s);
            ReplyDecoder decoder;
            Language language(dir.path());
            HistoryRecorder recorder(decoder, language, db);
            recorder.commit();
            QVERIFY(recorder.isStoring());
            const QList<qint64> numbers = storedNumbers(db);
            // Every tick it said was journaled is there, at most the tick it was writing besides: whole, or
            // (negative) up to that many of its rows.
            const qint64 beyond = numbers.size() - reported;
            QVERIFY2(lastTickRows > 0 ? beyond == 0 || beyond == lastTickRows
                                      : beyond >= 0 && beyond <= -lastTickRows,
                     qPrintable(u"%1 stored, %2 reported"_s.arg(numbers.size()).arg(reported)));
            QCOMPARE(numbers, range(0, numbers.size() - 1));
            QCOMPARE(integrity(db), u"ok"_s);
            reported = numbers.size();
        }
    }

    // Ticks handed over while only journaling is due go into the journal from the calling thread itself.
    // With rows between them that take the usual way, every row reaches the table once and in order, the
    // last ones taken up by finish().
    void recordingThreadKeepsOrderAcrossHandOvers()
    {
        QTemporaryDir dir;
        const QString programDir = dir.path() + u'/';
        RecordingThread recording(programDir, DatabaseSettings {});
        int flushes = 0;
        connect(&recording, &RecordingThread::flushed, this, [&] { ++flushes; });
        qint64 next = 0;
        // Two commits, and five ticks after them that only the journal holds.
        const int ticks = 2 * HistoryRecorder::FlushesPerCommit + 5;
        for (int tick = 0; tick < ticks; ++tick) {
            if (tick % 7 == 3)
                recording.queueRows({ numberedRow(next++) });
            std::vector<QStringList> rows;
            for (int pack = 0; pack < Packs; ++pack)
                rows.push_back(numberedRow(next++));
            recording.flush(std::move(rows), true);
            QTRY_COMPARE_WITH_TIMEOUT(flushes, tick + 1, 5000);
        }
        QVERIFY(recording.directHandOvers() > 0);
        // The summary counts the rows journaled directly.
        const HistoryRecorder::Summary held = recording.summary();
        QCOMPARE(held.journaled, 5 * Packs);
        QCOMPARE(held.memoryOnly, 0);
        recording.finish();
        Database db;
        QVERIFY(db.open(Database::filePath(programDir)));
        QCOMPARE(storedNumbers(db), range(0, next - 1));
    }

    // A journal removed while the polling thread writes it is noticed within a second, long before the next
    // commit would start a new one, and written again whole from memory.
    void journalRemovedWhileJournaledDirectly()
    {
        QTemporaryDir dir;
        const QString programDir = dir.path() + u'/';
        const QString journal = HistoryRecorder::journalPath(Database::filePath(programDir));
        RecordingThread recording(programDir, DatabaseSettings {});
        bool removedNoted = false;
        connect(&recording, &RecordingThread::noted, this, [&](const Incident &incident) {
            removedNoted = removedNoted || incident.kind == Incident::Kind::JournalRemoved;
        });
        // Ticks as the engine gives them, 10 a second: the first commit is due after 3 s.
        qint64 next = 0;
        int ticks = 0;
        QTimer cycle;
        connect(&cycle, &QTimer::timeout, this, [&] {
            std::vector<QStringList> rows;
            for (int pack = 0; pack < Packs; ++pack)
                rows.push_back(numberedRow(next++));
            recording.flush(std::move(rows), false);
            ++ticks;
        });
        cycle.start(100);
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3 && recording.directHandOvers() > 0, 5000);
        QVERIFY(QFile::remove(journal));
        QTRY_VERIFY_WITH_TIMEOUT(removedNoted, 5000);
        cycle.stop();
        // Not by the flush that commits: it would notice as well.
        QVERIFY2(ticks < HistoryRecorder::FlushesPerCommit, qPrintable(QString::number(ticks)));
        QTRY_COMPARE_WITH_TIMEOUT(
            qsizetype(RowJournal::read(journal).value_or(RowJournal::Contents {}).rows.size()),
            recording.summary().journaled, 5000);
        QVERIFY(recording.summary().journaled > 0);
    }

    void windowShowsWhileRowsCannotBeStored()
    {
        SimWindowFixture f(false);
        QFile blocker(f.dir() + u"DATA"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        finish(f.window->FormCreate());
        QCOMPARE(f.panel3(), u"Access Close "_s);
        auto *label = f.find<QLabel>(u"LabelRecordState"_s);
        auto *panel = f.find<QLabel>(u"BarInfoPanel1"_s);
        QVERIFY(label && panel);
        QVERIFY(qobject_cast<HistoryPage *>(label->parentWidget()));
        QTRY_VERIFY(!label->isHidden());
        QVERIFY(label->text().startsWith(u"历史记录暂停"_s));
        QCOMPARE(StatusPanel::fullText(panel), label->text());
        // Other start-up messages (no device list yet) are not ours.
        const auto told = [&f] {
            return std::count_if(f.messages.cbegin(), f.messages.cend(), [](const QString &text) {
                return text.startsWith(u"监控历史记录无法写入数据库"_s);
            });
        };
        QTRY_COMPARE(told(), 1);

        // Polls go on; their rows wait, and the indication stays through every poll's status text.
        const QString port = f.addBus({ 1, 2 });
        f.addToTree(port, { 1, 2 }, true);
        f.display(port, 1);
        f.setEnglish(true);
        // The recorder runs in the engine; what it holds back shows in the label.
        const auto heldRows = [label] {
            static const QRegularExpression held(u"(\\d+) rows in memory only"_s);
            const QRegularExpressionMatch match = held.match(label->text());
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        f.ctx().StartMonitoring();
        QTRY_VERIFY_WITH_TIMEOUT(heldRows() >= 4, 10000);
        QVERIFY(label->text().startsWith(u"History recording paused"_s));
        QCOMPARE(f.panel3(), u"Read Data OK"_s);
        QCOMPARE(StatusPanel::fullText(panel), label->text());
        QCOMPARE(told(), 1);

        // The folder put right: the next tick end opens the database and writes every waiting row.
        QVERIFY(QFile::remove(f.dir() + u"DATA"_s));
        QTRY_VERIFY_WITH_TIMEOUT(label->isHidden(), 10000);
        QCOMPARE(StatusPanel::fullText(panel), u"Data info"_s);
        QVERIFY(f.ctx().database()->isOpen());
        QVERIFY(storedNumbers(*f.ctx().database()).size() >= 4);
        QCOMPARE(told(), 1);

        // From now on ticks are journaled; the history page in view gets them committed at once.
        QSignalSpy ticks(&f.monitor(), &Monitor::tickFinished);
        QVERIFY(ticks.wait(10000));
        auto *history = qobject_cast<HistoryPage *>(label->parentWidget());
        f.window->pageControl()->setCurrentWidget(history);
        f.ctx().StopMonitoring();
        f.ctx().engine().call([](Engine &) {});
        QTRY_COMPARE(history->model()->rowCount(), storedNumbers(*f.ctx().database()).size());
    }
};

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], ChildSwitch) == 0)
        return qstrcmp(argv[3], "thread") == 0 ? recordThroughThreadUntilKilled(argc, argv)
                                               : recordUntilKilled(argc, argv);
    QApplication app(argc, argv);
    tst_HistoryRecorder test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_historyrecorder.moc"
