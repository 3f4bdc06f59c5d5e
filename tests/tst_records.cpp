// The local database, history rows, stored-record texts and the two history pages (without the line).
#include "base/Language.h"
#include "engine/EngineThread.h"
#include "link/ModbusFrame.h"
#include "pack/ReplyDecoder.h"
#include "present/LogTexts.h"
#include "present/RecordingTexts.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/HistoryFilter.h"
#include "storage/HistoryRecorder.h"
#include "storage/LazySqlModel.h"
#include "storage/StoredRecord.h"
#include "storage/TableExporter.h"
#include "tests/AwaitTask.h"
#include "ui/common/AppContext.h"
#include "ui/records/GridPrinter.h"
#include "ui/records/HistoryPage.h"
#include "ui/records/RecordPage.h"
#include "ui/shell/TForm_Main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using Table = TableLayout::Table;

namespace {

// A function-3 reply of the live block (registers 0..38) from one pack.
QByteArray pollReply(quint8 address, const QMap<int, quint16> &registers)
{
    // Address, function and byte count open the frame; 39 registers of two bytes give the 78. With
    // the two CRC bytes of Modbus the reply is 3 + 78 + 2 = 83 bytes long. The loop bound and the
    // 78 must change together.
    QByteArray reply;
    reply.append(char(address)).append(char(3)).append(char(78));
    for (int r = 0; r < 39; ++r) {
        // A register missing from the map goes out as 0, so a test names just the ones it checks.
        // Modbus sends the high byte first: 5212 is 0x145C and leaves as 0x14, 0x5C.
        const quint16 v = registers.value(r, 0);
        reply.append(char(v >> 8)).append(char(v & 0xFF));
    }
    // The checksum covers the bytes already in the frame, so it has to come after the last
    // register.
    ModbusFrame::appendCrc(reply);
    return reply;
}

// Reads a table through the fixture's own connection, past the models, so a test can compare what
// is really stored. The order text is pasted into the statement as SQL and is meant for column
// names. A select that fails gives an empty list, because next() then returns false.
QList<QStringList> tableRows(Database &db, Table table, const QString &order = u"Recordid"_s)
{
    QList<QStringList> rows;
    QSqlQuery q(db.connection());
    q.exec(u"select * from "_s + TableLayout::tableName(table) + u" order by "_s + order);
    while (q.next()) {
        QStringList row;
        // Field 0 is Recordid. Leaving it out makes the positions in a row match
        // TableLayout::columnNames, which column() depends on.
        for (int c = 1; c < q.record().count(); ++c)
            row.append(q.value(c).toString());
        rows.append(row);
    }
    return rows;
}

// Finds a value by its column name in a row from tableRows. An unknown name gives index -1, and
// value() answers that with an empty string instead of stopping the test.
QString column(const QStringList &row, Table table, const QString &name)
{
    return row.value(TableLayout::columnNames(table).indexOf(name));
}

// A program folder of its own for one test, with the database opened and the context wired up as
// the pages expect it. Members are built in the order written and destroyed in reverse, so the
// folder has to stay first: the engine and the language take its path, and the database must be
// gone before the folder is removed.
struct Fixture
{
    QTemporaryDir dir;
    EngineThread engine { dir.path() + u'/' };
    ReplyDecoder decoder;
    Language language { dir.path(), u"China"_s };
    ProgramSettings settings;
    AppContext ctx { engine, language, settings };
    Database db;
    Database::Opening status = Database::Opening::NewFailed;
    // Texts of the message boxes in the order they came up. Tests clear the list before a step
    // whose messages they want to count.
    QStringList messages;
    QLabel labelBar, panel0, panel3;
    QProgressBar progress;

    Fixture()
    {
        for (const QString &name : { u"China.INI"_s, u"English.INI"_s })
            QFile::copy(QStringLiteral(CELLVANE_SOURCE_DIR "/data/") + name, path() + name);
        // The language object was built while the folder was still empty, so the files copied just
        // above count only after this reload.
        language.reload();
        ctx.setProgramDir(path());
        ctx.statusBar().setWidgets(&labelBar, &panel0, &panel3, &progress);
        // Stands in for the message boxes, which would otherwise wait for a click. It reads the
        // answer field at the moment of the question, so a test can change the answer between two
        // clicks. It holds a pointer to this fixture, which must therefore not be copied or moved.
        ctx.dialogs().setResponder(
            [this](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons) {
                messages << text;
                return answer;
            });
        // Opened before the context gets the database, so pages built later start on an open one.
        // The result is kept for the tests to check, since a constructor cannot return it.
        status = db.openOrCreate(path());
        ctx.setDatabase(&db);
    }
    QString path() const { return dir.path() + u'/'; }
    // Stores a history row with just its first two columns filled; the others stay empty. The row
    // is made as long as the table layout so that it keeps fitting when columns are added.
    void addWorkRow(const QString &address, const QString &time)
    {
        QStringList row(TableLayout::columns(Table::WorkTable).size());
        row[0] = address;
        row[1] = time;
        // A failed QVERIFY returns from this helper alone. The test is marked as failed, but its
        // remaining lines still run.
        QVERIFY(db.appendRow(Table::WorkTable, row));
    }
    // Reply to the next message box. Yes lets the questions pass; a test sets No to check that
    // nothing happens then.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

} // namespace

// Qt Test runs the private slots in the order written and calls a slot once for each row of the
// slot with the same name plus _data. The tests share no state: each builds its own folder and
// database, so one can be run alone or moved.
class tst_Records : public QObject
{
    Q_OBJECT

private slots:
    void databaseFileAndTables()
    {
        Fixture f;
        QCOMPARE(f.status, Database::Opening::Opened);
        QVERIFY(QFile::exists(f.path() + u"DATA/WORK.mdb"_s));
        for (Table table : { Table::WorkTable, Table::WorkTableLog }) {
            QSqlQuery q(f.db.connection());
            // SQLite answers with one row per column in table order: field 1 is the name, field 2
            // the declared type and field 5 the place in the primary key, 0 for none.
            QVERIFY(q.exec(u"PRAGMA table_info("_s + TableLayout::tableName(table) + u')'));
            QVERIFY(q.next());
            QCOMPARE(q.value(1).toString(), u"Recordid"_s);
            // A 1 here shows that Recordid is the primary key.
            QCOMPARE(q.value(5).toInt(), 1);
            for (const TableLayout::Column &c : TableLayout::columns(table)) {
                QVERIFY(q.next());
                QCOMPARE(q.value(1).toString(), c.name);
                QCOMPARE(q.value(2).toString(), u"varchar(%1)"_s.arg(c.width));
            }
            // No column may follow the ones in the layout. Without this check an extra column at
            // the end would go unnoticed.
            QVERIFY(!q.next());
        }
        // These counts leave out Recordid. They are written as plain numbers so that a change to
        // the layout shows up here, since the loop above compares the table with that same layout
        // and would follow it.
        QCOMPARE(TableLayout::columns(Table::WorkTable).size(), 41);
        QCOMPARE(TableLayout::columns(Table::WorkTableLog).size(), 32);
        // One value for a table of 32 columns: a short row is accepted.
        QVERIFY(f.db.appendRow(Table::WorkTableLog, { u"COM1_5"_s }));

        // The second start opens what the first made.
        f.db.close();
        Database again;
        // Opened is the result both for a new file and for one already there, so the row count
        // below is what proves that the old contents were kept.
        QCOMPARE(again.openOrCreate(f.path()), Database::Opening::Opened);
        QCOMPARE(tableRows(again, Table::WorkTableLog).size(), 1);
    }

    void unusableFileRunsOnWithMessages()
    {
        // A folder where the file should be (a damaged file is kept aside and a new one made instead).
        QTemporaryDir dir;
        // Makes a folder with the file's name. SQLite cannot open a folder as a database, so
        // opening fails whatever rights the test runs with.
        QDir().mkpath(dir.path() + u"/DATA/WORK.mdb"_s);
        Database db;
        QCOMPARE(db.openOrCreate(dir.path() + u'/'), Database::Opening::ExistingFailed);
        QVERIFY(!db.isOpen());
        // Storing without an open database reports false and does no more, so a caller may go on
        // running.
        QVERIFY(!db.appendRow(Table::WorkTable, { u"COM1_1"_s }));

        Fixture f;
        f.db.close();
        HistoryPage page(f.ctx);
        // The query needs a database that is closed by now. One message is expected, and it has to
        // name the file so that the user knows which one is meant.
        page.findChild<QPushButton *>(u"BtnQuery"_s)->click();
        QCOMPARE(f.messages.size(), 1);
        QVERIFY(f.messages.first().contains(u"DATA/WORK.mdb"_s));
    }

    void pollRowsFromDecodedReplies()
    {
        Fixture f;
        HistoryRecorder recorder(f.decoder, f.language, f.db);
        // The spy must be in place before the first reply is decoded, or an early refusal would be
        // missed.
        QSignalSpy refused(&recorder, &HistoryRecorder::rowRefused);
        // Raw register values chosen to show sign, scale and byte order: 0xFFF6 is -10, 0xFFFB is
        // -5, and 0x1AFE holds the two bytes 26 and -2. The checks further down give the texts
        // they turn into.
        QMap<int, quint16> regs { { 0, 5212 },    { 1, 0xFFF6 },  { 25, 0x0101 }, { 26, 0x00A0 },
                                  { 27, 0x0005 }, { 29, 0 },      { 30, 321 },    { 31, 0x0157 },
                                  { 32, 0xCC00 }, { 18, 0xFFFB }, { 33, 0x1AFE }, { 21, 87 },
                                  { 22, 100 },    { 23, 99 },     { 24, 55 } };
        // Registers 2 to 17 hold the sixteen cells, each one higher than the last, so that two
        // swapped cells would show.
        for (int c = 0; c < 16; ++c)
            regs[2 + c] = quint16(3300 + c);
        // Function 3, first register 0, 39 registers: the request that the reply answers. The
        // reply itself does not carry its first register, so the decoder has to take it from here.
        // The request that follows later starts at 45 and leaves no row.
        PendingRequest poll { 3, 0, 39, 1, 83 };
        f.decoder.decodeReadReply(pollReply(1, regs), poll, u"COM"_s, u"COM"_s, u"1"_s);
        // Identity of pack 2 alone, given before its reply is decoded, so that its row carries
        // these texts while the row of pack 1 has none.
        f.decoder.identities().update(u"COM"_s, u"2"_s, u"CV-16S"_s, u"V12"_s, u"SN0002"_s);
        f.decoder.decodeReadReply(pollReply(2, regs), poll, u"COM"_s, u"COM"_s, u"1"_s);
        // Only live polls leave rows.
        f.decoder.decodeReadReply(pollReply(1, regs), { 3, 45, 39, 1, 83 }, u"COM"_s, u"COM"_s, u"1"_s);
        // Three replies were decoded but two rows wait. Rows stay in the queue until commit()
        // writes them, which is why the table is read after that call.
        QCOMPARE(recorder.queuedRows(), 2);
        recorder.commit();

        const QList<QStringList> rows = tableRows(f.db, Table::WorkTable);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(refused.size(), 0);
        const QStringList &first = rows.at(0);
        const auto col = [&](const QStringList &row, const char *name) {
            // Both rows are read by column name, so the checks do not depend on the order of the
            // layout.
            return column(row, Table::WorkTable, QString::fromLatin1(name));
        };
        QCOMPARE(col(first, "Address"), u"COM_1"_s);
        QCOMPARE(col(rows.at(1), "Address"), u"COM_2"_s);
        // The time comes from the clock, so the test checks its form and not its value.
        QVERIFY(QDateTime::fromString(col(first, "Date_Time"), u"yyyy-MM-dd hh:mm:ss"_s).isValid());
        QCOMPARE(col(first, "Status"), f.language.text(u"PUBLIC"_s, u"Status1"_s));
        // A missing text could come back empty on both sides of the comparison above, which would
        // then pass. This line rules that out.
        QVERIFY(!col(first, "Status").isEmpty());
        QCOMPARE(col(first, "Heater"), u"On"_s);
        // Warning, protection and error words are kept as four hex digits with leading zeros:
        // 0x00A0 becomes 00A0 and 5 becomes 0005.
        QCOMPARE(col(first, "Warning"), u"00A0"_s);
        QCOMPARE(col(first, "Protection"), u"0005"_s);
        QCOMPARE(col(first, "ErrorCode"), u"0000"_s);
        QCOMPARE(col(first, "CycleNum"), u"321"_s);
        // 0xFFF6 read as a signed word is -10; in hundredths that is -0.1, written with three
        // decimals.
        QCOMPARE(col(first, "Current_I"), u"-0.100"_s);
        // The voltage counts in hundredths too: 5212 gives 52.120.
        QCOMPARE(col(first, "Total_Voltage"), u"52.120"_s);
        QCOMPARE(col(first, "MAX_Current"), u"100"_s);
        QCOMPARE(col(first, "SOC"), u"55"_s);
        QCOMPARE(col(first, "SOH"), u"99"_s);
        QCOMPARE(col(first, "Temp_PCB"), u"-5"_s);
        // One register holds two temperatures as signed bytes, the high one first: 0x1AFE gives
        // 0x1A = 26 and 0xFE = -2.
        QCOMPARE(col(first, "Temp01"), u"26"_s);
        QCOMPARE(col(first, "Temp02"), u"-2"_s);
        // Cells count in thousandths: 3300 in register 2 gives 3.300, and 3315 in register 17
        // gives 3.315.
        QCOMPARE(col(first, "Vol_Cell01"), u"3.300"_s);
        QCOMPARE(col(first, "Vol_Cell16"), u"3.315"_s);
        QCOMPARE(col(first, "Capacity"), u"6"_s);
        QCOMPARE(col(first, "Remaining"), u"87"_s);
        // Never identified: empty identity; identified: its texts.
        QCOMPARE(col(first, "Battery_Mode") + col(first, "BMS_Version") + col(first, "BMS_ISDN"), QString());
        QCOMPARE(col(rows.at(1), "Battery_Mode"), u"CV-16S"_s);
        QCOMPARE(col(rows.at(1), "BMS_Version"), u"V12"_s);
        QCOMPARE(col(rows.at(1), "BMS_ISDN"), u"SN0002"_s);
    }

    void refusedRowDoesNotStopLaterRows()
    {
        Fixture f;
        HistoryRecorder recorder(f.decoder, f.language, f.db);
        QSignalSpy refused(&recorder, &HistoryRecorder::rowRefused);
        QSqlQuery q(f.db.connection());
        // SQLite itself refuses rows of pack 1, so the failure takes the same way as a real insert
        // error while rows of other packs still go in.
        QVERIFY(q.exec(u"create trigger refuse before insert on WorkTable when new.Address = 'COM_1' "
                       "begin select raise(abort, 'refused by test'); end"_s));
        const PendingRequest poll { 3, 0, 39, 1, 83 };
        // One poll a tick, each tick committed.
        recorder.setFollowing(true);
        // Two refusals, a stored row, a refusal, a stored row. That makes two runs of refusals
        // with three lost rows, and two rows kept.
        for (quint8 address : { 1, 1, 2, 1, 2 }) {
            f.decoder.decodeReadReply(pollReply(address, {}), poll, u"COM"_s, u"COM"_s, u"1"_s);
            // Writes out the one row queued in this round, so every address here is a commit of
            // its own.
            recorder.flush();
        }
        QCOMPARE(tableRows(f.db, Table::WorkTable).size(), 2);
        // Said once per run of refusals.
        QCOMPARE(refused.size(), 2);
        // The signal's first argument carries the database's own error text, here the one raised
        // by the trigger.
        QVERIFY(refused.first().first().toString().contains(u"refused by test"_s));
        // Lost rows are counted one by one, unlike the signal, which came twice for these three.
        QCOMPARE(recorder.lostRows(), 3);
        // All in one tick: the refused rows are left out of the commit, the others stored in order.
        for (quint8 address : { 2, 1, 3, 1, 4 })
            f.decoder.decodeReadReply(pollReply(address, {}), poll, u"COM"_s, u"COM"_s, u"1"_s);
        // Five rows in one commit. Packs 2, 3 and 4 must go in although a refused row stands
        // before and between them.
        recorder.flush();
        QStringList addresses;
        for (const QStringList &row : tableRows(f.db, Table::WorkTable))
            addresses << row.first();
        // Two rows of pack 2 from the first part, then 2, 3 and 4 from the last commit. tableRows
        // sorts by Recordid, so this is the order of storing.
        QCOMPARE(addresses, (QStringList { u"COM_2"_s, u"COM_2"_s, u"COM_2"_s, u"COM_3"_s, u"COM_4"_s }));
        // One more signal for the whole commit, although a stored row lies between its two
        // refusals. The previous commit had succeeded, so this counts as a new run.
        QCOMPARE(refused.size(), 3);
        // Three from the first part and two from the last commit.
        QCOMPARE(recorder.lostRows(), 5);
        // A refused row is not a failure of the database: the recorder still counts as storing.
        QVERIFY(recorder.isStoring());
        QCOMPARE(RecordingTexts::state(recorder.summary()).en, u"History recording: 5 rows lost"_s);
    }

    void storedRecordStamp_data()
    {
        QTest::addColumn<quint32>("word");
        QTest::addColumn<QString>("text");
        // Packs a time into 32 bits: from the top, six bits for the year since 2000, four for the
        // month, five each for day and hour, six each for minute and second. The first row,
        // 2024-03-05 13:45:10, becomes 0x60CADB4A.
        const auto pack = [](int y, int mo, int d, int h, int mi, int s) {
            return quint32(y) << 26 | quint32(mo) << 22 | quint32(d) << 17 | quint32(h) << 12
                | quint32(mi) << 6 | quint32(s);
        };
        QTest::newRow("valid") << pack(24, 3, 5, 13, 45, 10) << u"2024-03-05 13:45:10"_s;
        // At exactly midnight the text is the date alone. The history filter test has a stored row
        // of this shape too.
        QTest::newRow("midnight") << pack(24, 3, 5, 0, 0, 0) << u"2024-03-05"_s;
        // Four bits can hold a month up to 15. A stamp that is no real date is still shown, number
        // by number and without leading zeros, so that the user sees what the pack sent.
        QTest::newRow("month 13") << pack(23, 13, 5, 8, 0, 0) << u"2023-13-5 8:0:0"_s;
        // The day fits its bits but not the month, so it also takes the plain form. The year still
        // gets 2000 added: 5 becomes 2005.
        QTest::newRow("year 5, day 31 of April") << pack(5, 4, 31, 1, 2, 3) << u"2005-4-31 1:2:3"_s;
        // A zero stamp marks a record with nothing in it and reads as a single 0.
        QTest::newRow("empty") << quint32(0) << u"0"_s;
    }

    void storedRecordStamp()
    {
        QFETCH(quint32, word);
        QFETCH(QString, text);
        std::array<quint16, StoredRecord::Words> words {};
        // The low half of the stamp comes first. For 0x60CADB4A word 0 is 0xDB4A and word 1 is
        // 0x60CA.
        words[0] = quint16(word & 0xFFFF);
        words[1] = quint16(word >> 16);
        const StoredRecord record = StoredRecord::fromWords(words);
        QCOMPARE(record.stampText(), text);
        // The other words are zero in all these rows, so here the stamp alone decides whether the
        // record counts as empty.
        QCOMPARE(record.isEmpty(), word == 0);
        const QList<LogTexts::Line> lines = LogTexts::record(record);
        QCOMPARE(lines.size(), 2);
        // The first line shows the two raw words in the order they came, as four capital hex
        // digits each: DB4A--60CA for the first row. The padding keeps leading zeros, so the empty
        // stamp reads 0000--0000.
        QCOMPARE(lines.at(0).text,
                 u"时间值："_s
                     + u"%1--%2"_s.arg(word & 0xFFFF, 4, 16, QChar(u'0'))
                           .arg(word >> 16, 4, 16, QChar(u'0'))
                           .toUpper());
        QCOMPARE(lines.at(1).text, u"分析结果："_s + text);
    }

    void storedRecordRow_data()
    {
        QTest::addColumn<quint16>("status");
        QTest::addColumn<bool>("detailed");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("heater");
        // 0x8008 and the 0x0108 below end in the same byte yet get different texts, Status4 and
        // Status6, so the high byte takes part in the choice.
        QTest::newRow("standard 0x8008")
            << quint16(0x8008) << false << u"PUBLIC"_s << u"Status4"_s << u"On"_s;
        QTest::newRow("standard 32") << quint16(32) << false << u"PUBLIC"_s << u"Status5"_s << u"Off"_s;
        QTest::newRow("standard 0x0108")
            << quint16(0x0108) << false << u"PUBLIC"_s << u"Status6"_s << u"On"_s;
        // The same word as in the first row with the detailed texts: another section and another
        // key, while the heater reads the same.
        QTest::newRow("detailed 0x8008")
            << quint16(0x8008) << true << u"PUBLIC1"_s << u"Status51"_s << u"On"_s;
        QTest::newRow("detailed 13") << quint16(13) << true << u"PUBLIC1"_s << u"Status13"_s << u"Off"_s;
        QTest::newRow("detailed 50") << quint16(50) << true << u"PUBLIC1"_s << u"Status50"_s << u"Off"_s;
        // 21 has no text of its own and ends at Status51, as 0x8008 does, while 13 and 50 above
        // find theirs under their own number.
        QTest::newRow("detailed 21") << quint16(21) << true << u"PUBLIC1"_s << u"Status51"_s << u"Off"_s;
    }

    void storedRecordRow()
    {
        QFETCH(quint16, status);
        QFETCH(bool, detailed);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, heater);
        Fixture f;
        std::array<quint16, StoredRecord::Words> w {};
        // Together with the next word this is the stamp 0x60511234, which reads 2024-01-08
        // 17:08:52.
        w[0] = 0x1234;
        w[1] = 0x6051;
        w[2] = status;
        w[3] = 0x00A0;
        w[4] = 5;
        // The largest word, to show that this one stays hex text. The same value two lines further
        // down is a signed number and becomes -0.010.
        w[5] = 0xFFFF;
        w[6] = 5212;
        w[7] = 0xFFFF;
        w[8] = 87;
        // Words 9 to 11 hold two signed bytes each: 0x19FF is 25 and -1, 0x8000 is -128 and 0,
        // 0x0102 is 1 and 2. They cover the lowest value and both byte positions.
        w[9] = 0x19FF;
        w[10] = 0x8000;
        w[11] = 0x0102;
        for (int c = 0; c < 16; ++c)
            w[std::size_t(12 + c)] = quint16(3200 + c);
        const QStringList row = StoredRecord::fromWords(w).rowValues(u"COM3"_s, u"5"_s, detailed, f.language);
        // The row must have exactly the columns of the table, because its values are matched to
        // them by position.
        QCOMPARE(row.size(), TableLayout::columns(Table::WorkTableLog).size());
        const QString expectedState = f.language.text(section, key);
        // Guards against a key missing from the language file, where an empty expected text could
        // match an empty result.
        QVERIFY(!expectedState.isEmpty());
        const QStringList expected { u"COM3_5"_s,   StoredRecord::stampText(0x1234, 0x6051),
                                     expectedState, heater,
                                     u"00A0"_s,     u"0005"_s,
                                     u"FFFF"_s,     u"52.120"_s,
                                     u"-0.010"_s,   u"87"_s,
                                     u"25"_s,       u"-1"_s,
                                     u"-128"_s,     u"0"_s,
                                     u"1"_s,        u"2"_s };
        QCOMPARE(row.mid(0, expected.size()), expected);
        // After the sixteen fixed columns come the cells, 3200 to 3215 in thousandths.
        QCOMPARE(row.at(16), u"3.200"_s);
        QCOMPARE(row.last(), u"3.215"_s);
        // Also stores the row, so that the real table has to accept it as it was built.
        QVERIFY(f.db.appendRow(Table::WorkTableLog, row));
    }

    void historyQueries_data()
    {
        QTest::addColumn<bool>("byDate");
        QTest::addColumn<bool>("byAddress");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("all") << false << false << QStringList { u"COM1_1 2024-03-04 23:59:59"_s,
                                                                u"COM1_1 2024-03-05"_s,
                                                                u"COM1_1 2024-03-05 00:00:00"_s,
                                                                u"COM1_1 2024-03-05 23:59:59"_s,
                                                                u"COM1_1 2024-03-06 00:00:00"_s,
                                                                u"COM1_2 2024-03-05 12:00:00"_s };
        // The row holding just 2024-03-05 is not found by day. As text it sorts before 2024-03-05
        // 00:00:00, where the range starts. The next midnight is left out as well.
        QTest::newRow("day") << true << false
                             << QStringList { u"COM1_1 2024-03-05 00:00:00"_s,
                                              u"COM1_1 2024-03-05 23:59:59"_s,
                                              u"COM1_2 2024-03-05 12:00:00"_s };
        QTest::newRow("address") << false << true << QStringList { u"COM1_2 2024-03-05 12:00:00"_s };
        QTest::newRow("day and address") << true << true << QStringList { u"COM1_2 2024-03-05 12:00:00"_s };
    }

    void historyQueries()
    {
        QFETCH(bool, byDate);
        QFETCH(bool, byAddress);
        QFETCH(QStringList, found);
        Fixture f;
        // Stored out of order on purpose: the expected lists are sorted by address and then by
        // time, which storing order could not give by chance.
        for (const auto &[address, time] : { std::pair { u"COM1_1"_s, u"2024-03-06 00:00:00"_s },
                                             { u"COM1_1"_s, u"2024-03-05 23:59:59"_s },
                                             { u"COM1_2"_s, u"2024-03-05 12:00:00"_s },
                                             { u"COM1_1"_s, u"2024-03-05"_s },
                                             { u"COM1_1"_s, u"2024-03-05 00:00:00"_s },
                                             { u"COM1_1"_s, u"2024-03-04 23:59:59"_s } })
            f.addWorkRow(address, time);
        HistoryPage page(f.ctx);
        page.pageShown();
        // The list of addresses is filled when the page is shown, with one entry for each
        // different address and not one for each row.
        auto *addresses = page.findChild<QComboBox *>(u"SelectEditAddr"_s);
        QCOMPARE(addresses->count(), 2);
        QCOMPARE(addresses->itemText(1), u"COM1_2"_s);
        QCOMPARE(page.model()->rowCount(), 6);
        // The page opens at its last row, so the current row is 5 out of 0 to 5.
        QCOMPARE(page.grid()->currentIndex().row(), 5);

        // A filter counts only while its box is ticked. The dates and the address are set in all
        // cases, which shows that an unticked one is ignored.
        page.findChild<QCheckBox *>(u"CDate"_s)->setChecked(byDate);
        page.findChild<QCheckBox *>(u"CAddr"_s)->setChecked(byAddress);
        page.findChild<QDateEdit *>(u"HistoryDate"_s)->setDate(QDate(2024, 3, 5));
        // The same day as start and end covers that whole day up to 23:59:59.
        page.findChild<QDateEdit *>(u"EndHistoryDate"_s)->setDate(QDate(2024, 3, 5));
        // Typed text is only ever a bound value.
        addresses->setEditText(byAddress ? u"COM1_2"_s : u"x' or '1'='1"_s);
        page.findChild<QPushButton *>(u"BtnQuery"_s)->click();
        QStringList rows;
        for (int r = 0; r < page.model()->rowCount(); ++r)
            rows << page.model()->rowTexts(r).mid(1, 2).join(u' ');
        QCOMPARE(rows, found);
        // The panel names the number of rows found, so it has to agree with the grid.
        QCOMPARE(f.panel3.text(), u"Find %1 recordcount"_s.arg(found.size()));

        // A title click orders by that column, a second one the other way.
        page.grid()->horizontalHeader()->setSortIndicator(2, Qt::DescendingOrder);
        // Sections follow the database columns, with Recordid at 0 and Address at 1, so section 2
        // is Date_Time.
        QCOMPARE(page.model()->query().orderBy, u"Date_Time DESC"_s);
        QCOMPARE(page.model()->rowCount(), found.size());
        // Works out the newest time among the expected rows. Everything after the first space is
        // the time, which keeps the row with a bare date in one piece.
        QStringList times;
        for (const QString &row : found)
            times << row.section(u' ', 1);
        std::sort(times.begin(), times.end(), std::greater<>());
        QCOMPARE(page.model()->rowTexts(0).at(2), times.first());
    }

    // Off screen the grid takes no new rows; shown, it takes every row stored meanwhile, once each, as far as
    // its filter admits them.
    void rowsStoredOffScreenJoinWhenShown()
    {
        Fixture f;
        HistoryPage page(f.ctx);
        page.resize(900, 400);
        // Gives the grid its query while the table is still empty and the page hidden, so the rows
        // stored next are news for it.
        page.openFirstRow();
        f.addWorkRow(u"COM1_1"_s, u"2024-03-05 10:00:00"_s);
        f.addWorkRow(u"COM1_2"_s, u"2024-03-05 10:00:01"_s);
        // Lets waiting news reach the page before the count is read. Without it the 0 would prove
        // nothing.
        QCoreApplication::processEvents();
        QCOMPARE(page.model()->rowCount(), 0);
        page.show();
        // Becoming visible is what starts the catch-up, so the test waits until the window is
        // really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.model()->rowCount(), 2);
        QCOMPARE(page.model()->rowTexts(1).at(1), u"COM1_2"_s);

        // Shown, rows join as they are stored.
        f.addWorkRow(u"COM1_3"_s, u"2024-03-05 10:00:02"_s);
        // News travels through the event loop. QTRY_COMPARE keeps that loop running until the
        // count fits or time runs out.
        QTRY_COMPARE(page.model()->rowCount(), 3);
        // Hidden, none joins; shown, the catch-up takes them, also one whose news comes after it: once.
        page.hide();
        f.addWorkRow(u"COM1_4"_s, u"2024-03-05 10:00:03"_s);
        QCoreApplication::processEvents();
        QCOMPARE(page.model()->rowCount(), 3);
        page.show();
        // Stored right after show(), so both the catch-up and its own news may find this row.
        f.addWorkRow(u"COM1_5"_s, u"2024-03-05 10:00:04"_s);
        QTRY_COMPARE(page.model()->rowCount(), 5);
        // The count already fits here. Running the loop once more gives a late notice the chance
        // to add a row twice, which the next line would catch.
        QCoreApplication::processEvents();
        QCOMPARE(page.model()->rowCount(), 5);
        QCOMPARE(page.model()->rowTexts(3).at(1), u"COM1_4"_s);
        QCOMPARE(page.model()->rowTexts(4).at(1), u"COM1_5"_s);
        // A database that cannot answer the catch-up: it is tried again with the next news.
        page.hide();
        f.addWorkRow(u"COM1_6"_s, u"2024-03-05 10:00:05"_s);
        // Closed before the page is shown again, so the catch-up has nothing to read from and the
        // grid keeps its five rows.
        f.db.close();
        page.show();
        QCoreApplication::processEvents();
        QCOMPARE(page.model()->rowCount(), 5);
        QVERIFY(f.db.reopen());
        f.addWorkRow(u"COM1_7"_s, u"2024-03-05 10:00:06"_s);
        // One new notice brings in two rows: COM1_7 and COM1_6, which the failed catch-up had left
        // behind.
        QTRY_COMPARE(page.model()->rowCount(), 7);

        // A filtered grid takes only what its filter admits.
        LazySqlModel model;
        model.setDatabase(&f.db);
        // The model is used without a page here, with the address as its one filter. Of the seven
        // stored rows just one is from COM1_1.
        QVERIFY(model.setQuery(HistoryFilter::query(u"WorkTable"_s, {}, u"COM1_1"_s, {})));
        QCOMPARE(model.rowCount(), 1);
        // Does by hand what hiding the page did above: stored rows stay out until admitting is
        // switched on again.
        model.setAdmitting(false);
        f.addWorkRow(u"COM1_2"_s, u"2024-03-05 10:00:06"_s);
        f.addWorkRow(u"COM1_1"_s, u"2024-03-05 10:00:07"_s);
        QCoreApplication::processEvents();
        QCOMPARE(model.rowCount(), 1);
        model.setAdmitting(true);
        // Two rows were stored meanwhile, but the one of COM1_2 does not pass the filter, so the
        // count goes from 1 to 2 and not to 3.
        QTRY_COMPARE(model.rowCount(), 2);
        QCOMPARE(model.rowTexts(1).mid(1, 2), (QStringList { u"COM1_1"_s, u"2024-03-05 10:00:07"_s }));
    }

    // Shown before the recorder's first commit (a new program folder): the first rows come in whole.
    void gridOpenedEmptyTakesItsFirstRows()
    {
        Fixture f;
        HistoryPage page(f.ctx);
        page.resize(900, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.pageShown();
        auto *addresses = page.findChild<QComboBox *>(u"SelectEditAddr"_s);
        QCOMPARE(page.model()->rowCount(), 0);
        // Nothing is stored yet, so the list of addresses and the widths must come from the first
        // row that arrives.
        QCOMPARE(addresses->count(), 0);

        Database recorderDb;
        QVERIFY(recorderDb.open(f.db.path()));
        // A second connection to the same file stores the row, and its signal is passed on to the
        // page's database. Queued delivery matters: the notice then arrives in a later turn of the
        // event loop, not during appendRow.
        connect(&recorderDb, &Database::rowAppended, &f.db, &Database::rowAppended, Qt::QueuedConnection);
        // A very long port name, wider than a column or list that was sized while empty.
        const QString address = u"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0_1"_s;
        QStringList values(TableLayout::columns(Table::WorkTable).size());
        values[0] = address;
        values[1] = u"2024-03-05 10:00:00"_s;
        QVERIFY(recorderDb.appendRow(Table::WorkTable, values));
        QTRY_COMPARE(page.model()->rowCount(), 1);
        QCOMPARE(addresses->count(), 1);
        QCOMPARE(addresses->itemText(0), address);
        // The opened list has to be wider than the address itself, which leaves room for margins.
        QVERIFY(addresses->view()->minimumWidth()
                > addresses->view()->fontMetrics().horizontalAdvance(address));
        QCOMPARE(page.grid()->currentIndex().row(), 0);
        const int column = int(page.model()->columnNames().indexOf(u"Address"_s));
        // The column must widen for the first row too; with an empty table its title was all there
        // was to measure.
        QVERIFY(page.grid()->columnWidth(column) > page.grid()->fontMetrics().horizontalAdvance(address));
    }

    void filterHoldsForArrivingRows()
    {
        Fixture f;
        // Sixty rows for each of two addresses, taking turns, so that the address filter has to
        // pick every second row and there are more rows than the window can show.
        for (int i = 0; i < 60; ++i) {
            const QString time = u"2024-03-05 10:%1:00"_s.arg(i, 2, 10, QChar(u'0'));
            f.addWorkRow(u"COM1_1"_s, time);
            f.addWorkRow(u"COM1_2"_s, time);
        }
        HistoryPage page(f.ctx);
        page.resize(900, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.pageShown();
        page.findChild<QCheckBox *>(u"CDate"_s)->setChecked(true);
        page.findChild<QCheckBox *>(u"CAddr"_s)->setChecked(true);
        page.findChild<QDateEdit *>(u"HistoryDate"_s)->setDate(QDate(2024, 3, 5));
        page.findChild<QDateEdit *>(u"EndHistoryDate"_s)->setDate(QDate(2024, 3, 5));
        page.findChild<QComboBox *>(u"SelectEditAddr"_s)->setEditText(u"COM1_1"_s);
        page.findChild<QPushButton *>(u"BtnQuery"_s)->click();
        LazySqlModel *model = page.model();
        QTableView *grid = page.grid();
        // Day and address together leave 60 of the 120 rows.
        QCOMPARE(model->rowCount(), 60);
        QCOMPARE(f.panel3.text(), u"Find 60 recordcount"_s);

        // The recorder stores through a connection of its own and the news arrives later, as from the engine.
        Database recorderDb;
        QVERIFY(recorderDb.open(f.db.path()));
        connect(&recorderDb, &Database::rowAppended, &f.db, &Database::rowAppended, Qt::QueuedConnection);
        HistoryRecorder recorder(f.decoder, f.language, recorderDb);
        // Queues the rows and then stores them in one commit, so a single call mixes rows that
        // pass the filter with rows that do not.
        const auto record = [&](const QList<std::pair<QString, QString>> &rows) {
            for (const auto &[address, time] : rows) {
                QStringList values(TableLayout::columns(Table::WorkTable).size());
                values[0] = address;
                values[1] = time;
                recorder.queueRow(values);
            }
            recorder.commit();
        };
        // True when the whole row is visible. The rectangle is measured from the top of the
        // viewport, so a negative top or a bottom beyond its height means that the row is cut off.
        const auto inView = [grid](int row) {
            const QRect rect = grid->visualRect(grid->model()->index(row, 1));
            return rect.isValid() && rect.top() >= 0 && rect.bottom() < grid->viewport()->height();
        };
        // After a query the newest row is in view. The step below depends on it, because the grid
        // follows new rows only from there.
        QVERIFY(inView(59));
        // Another address, the midnight after the chosen day, and the last second of that day: the
        // third row alone passes both filters.
        record({ { u"COM1_2"_s, u"2024-03-05 11:00:00"_s },
                 { u"COM1_1"_s, u"2024-03-06 00:00:00"_s },
                 { u"COM1_1"_s, u"2024-03-05 23:59:59"_s } });
        QTRY_COMPARE(model->rowCount(), 61);
        QCOMPARE(model->rowTexts(60).mid(1, 2), (QStringList { u"COM1_1"_s, u"2024-03-05 23:59:59"_s }));
        // It showed the newest row, so it follows: the new row is in view and current.
        QVERIFY(inView(60));
        QCOMPARE(grid->currentIndex().row(), 60);
        QCOMPARE(f.panel3.text(), u"Find 61 recordcount"_s);

        // Scrolled back, it stays where it is; a message in the panel stays until the next query.
        f.ctx.statusBar().setPanel3(u"Delete Data OK"_s);
        grid->scrollToTop();
        // One of the two rows passes, which takes the count from 61 to 62. Arriving rows must not
        // move the view or the current row now.
        record({ { u"COM1_1"_s, u"2024-03-05 23:59:59"_s }, { u"COM1_3"_s, u"2024-03-05 23:59:59"_s } });
        QTRY_COMPARE(model->rowCount(), 62);
        QVERIFY(inView(0));
        QVERIFY(!inView(61));
        QCOMPARE(grid->currentIndex().row(), 60);
        QCOMPARE(f.panel3.text(), u"Delete Data OK"_s);

        // The export holds the same rows.
        page.setFileChooser([&](const QString &) {
            return TablePage::ExportChoice { f.path() + u"pack.csv"_s, TableExporter::Format::Csv };
        });
        page.findChild<QPushButton *>(u"BtnExprot"_s)->click();
        QFile file(f.path() + u"pack.csv"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Takes off the byte order mark, then splits at the line ends and drops the empty piece
        // after the last one.
        const QStringList lines
            = QString::fromUtf8(file.readAll()).remove(QChar(0xFEFF)).split(u"\r\n"_s, Qt::SkipEmptyParts);
        // The title line and the 62 rows of the filtered grid, arrived rows included.
        QCOMPARE(lines.size(), 63);
        for (const QString &line : lines.mid(1))
            QCOMPARE(line.section(u',', 1, 1), u"COM1_1"_s);

        // Rows stored just before a query whose news comes after it are shown once.
        record({ { u"COM1_4"_s, u"2024-03-07 08:00:00"_s } });
        // Showing the page again runs a new query without the filters: the count checked below is
        // that of the whole table, 120 + 3 + 2 + 2 = 127 rows.
        page.pageShown();
        record({ { u"COM1_4"_s, u"2024-03-07 08:00:01"_s } });
        QTRY_COMPARE(model->rowCount(), int(tableRows(f.db, Table::WorkTable).size()));
        QCOMPARE(model->rowTexts(model->rowCount() - 1).at(2), u"2024-03-07 08:00:01"_s);
    }

    void numericColumnsSortByValue_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QStringList>("expected");
        // As text 29.110 would come before 3.350, because 2 sorts before 3. The expected order
        // holds only when the values are compared as numbers.
        QTest::newRow("voltage up") << u"Total_Voltage"_s << false
                                    << QStringList { u"3.350"_s, u"3.700"_s, u"29.110"_s, u"30.160"_s };
        QTest::newRow("voltage down")
            << u"Total_Voltage"_s << true << QStringList { u"30.160"_s, u"29.110"_s, u"3.700"_s, u"3.350"_s };
        // Text order would put -12.500 and -2.000 the wrong way round for some values and cannot
        // place them by size, so a negative pair is included.
        QTest::newRow("negative current")
            << u"Current_I"_s << false << QStringList { u"-12.500"_s, u"-2.000"_s, u"0.000"_s, u"10.000"_s };
        // The number inside an address does not count: COM1_10 comes before COM1_2, character by
        // character.
        QTest::newRow("address stays text")
            << u"Address"_s << false << QStringList { u"COM1_1"_s, u"COM1_10"_s, u"COM1_2"_s, u"COM1_9"_s };
        // SQLite would read 000A and 00FF as the number 0 and put them first. Fixed width and
        // leading zeros make the text order the right one for hex words.
        QTest::newRow("hex word stays text")
            << u"Warning"_s << false << QStringList { u"0009"_s, u"000A"_s, u"0010"_s, u"00FF"_s };
    }

    void numericColumnsSortByValue()
    {
        QFETCH(QString, column);
        QFETCH(bool, descending);
        QFETCH(QStringList, expected);
        Fixture f;
        const QStringList names = TableLayout::columnNames(Table::WorkTable);
        const QList<QStringList> rows {
            { u"COM1_2"_s, u"29.110"_s, u"-2.000"_s, u"000A"_s },
            { u"COM1_10"_s, u"3.350"_s, u"10.000"_s, u"0009"_s },
            { u"COM1_9"_s, u"30.160"_s, u"-12.500"_s, u"00FF"_s },
            { u"COM1_1"_s, u"3.700"_s, u"0.000"_s, u"0010"_s },
        };
        // Values are placed by column name, and columns without a value stay empty, so the test
        // does not depend on where the layout puts them.
        for (const QStringList &texts : rows) {
            QStringList values(names.size());
            values[names.indexOf(u"Address"_s)] = texts[0];
            values[names.indexOf(u"Total_Voltage"_s)] = texts[1];
            values[names.indexOf(u"Current_I"_s)] = texts[2];
            values[names.indexOf(u"Warning"_s)] = texts[3];
            QVERIFY(f.db.appendRow(Table::WorkTable, values));
        }
        HistoryPage page(f.ctx);
        page.pageShown();
        // The model's columns include Recordid, unlike the layout names used above, so the
        // position has to be looked up again here.
        const int index = int(page.model()->columnNames().indexOf(column));
        // Setting the indicator has the effect of a click on the title: the grid runs its query
        // again in the new order.
        page.grid()->horizontalHeader()->setSortIndicator(
            index, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        QStringList sorted;
        for (int r = 0; r < page.model()->rowCount(); ++r)
            sorted << page.model()->rowTexts(r).at(index);
        QCOMPARE(sorted, expected);
    }

    void findDialogFindsCells_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("column"); // empty: all columns
        QTest::addColumn<int>("match");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("found"); // -1: not found
        using M = LazySqlModel::FindRequest::Match;
        const int part = int(M::AnyPart), whole = int(M::WholeCell), start = int(M::StartOfCell);
        // The rows are numbered 0 to 4 as stored, which is the order the page shows before any
        // sorting. A search starts at the row after the current one.
        QTest::newRow("down to the next") << u"COM1_2"_s << QString() << part << false << false << 0 << 1;
        // From row 1, which matches itself, the search goes on to row 3. Row 2 holds COM1_12,
        // which does not contain COM1_2.
        QTest::newRow("past the current") << u"COM1_2"_s << QString() << part << false << false << 1 << 3;
        QTest::newRow("up") << u"COM1_2"_s << QString() << whole << false << true << 4 << 3;
        QTest::newRow("any case") << u"STANDBY"_s << QString() << part << false << false << 0 << 1;
        // Row 1 holds Standby with a capital letter and is passed over when the case has to match.
        QTest::newRow("case matched") << u"standby"_s << QString() << part << true << false << 0 << 3;
        // Row 0 holds the same text but is the current row, so row 4 is found.
        QTest::newRow("one column") << u"充电"_s << u"Status"_s << part << false << false << 0 << 4;
        QTest::newRow("other column") << u"10:00:02"_s << u"Address"_s << part << false << false << 0 << -1;
        // COM1_12 in row 2 begins with COM1_1, which is enough for this kind of match.
        QTest::newRow("start of cell") << u"COM1_1"_s << QString() << start << false << false << 0 << 2;
        // The one full match is row 0, the current row. A search that began again at the top would
        // find it, so -1 shows that it stops at the end.
        QTest::newRow("whole cell") << u"COM1_1"_s << u"Address"_s << whole << false << false << 0 << -1;
        // The row number can be searched as well: Recordid starts at 1, so number 5 is in row 4.
        QTest::newRow("row number") << u"5"_s << u"Recordid"_s << whole << false << false << 0 << 4;
        QTest::newRow("at the end") << u"充电"_s << QString() << part << false << false << 4 << -1;
    }

    void findDialogFindsCells()
    {
        QFETCH(QString, text);
        QFETCH(QString, column);
        QFETCH(int, match);
        QFETCH(bool, matchCase);
        QFETCH(bool, up);
        QFETCH(int, from);
        QFETCH(int, found);
        Fixture f;
        const QList<QStringList> rows {
            { u"COM1_1"_s, u"2024-03-05 10:00:00"_s, u"充电"_s },
            { u"COM1_2"_s, u"2024-03-05 10:00:01"_s, u"Standby"_s },
            { u"COM1_12"_s, u"2024-03-05 10:00:02"_s, u"放电"_s },
            { u"COM1_2"_s, u"2024-03-05 10:00:03"_s, u"standby"_s },
            { u"COM1_3"_s, u"2024-03-05 10:00:04"_s, u"充电"_s },
        };
        // Takes a copy of each row, because resize() fills it up to the width of the table.
        for (QStringList values : rows) {
            values.resize(TableLayout::columns(Table::WorkTable).size());
            QVERIFY(f.db.appendRow(Table::WorkTable, values));
        }
        HistoryPage page(f.ctx);
        page.show();
        page.pageShown();
        QTableView *grid = page.grid();
        QAction *find = grid->findChild<QAction *>(u"ActionFind"_s);
        // The action has to be added to the grid and not just be its child, since a widget's
        // shortcuts and menu come from its list of actions.
        QVERIFY(find && grid->actions().contains(find));
        find->trigger();
        auto *dialog = page.findChild<QDialog *>(u"GridFindDialog"_s);
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), u"查找"_s);

        dialog->findChild<QLineEdit *>(u"FindText"_s)->setText(text);
        auto *columns = dialog->findChild<QComboBox *>(u"FindColumn"_s);
        // Shows the order of the choices: all columns, Recordid, then Address with its title in
        // the current language.
        QCOMPARE(columns->itemText(2), u"地址"_s);
        // Each choice carries the database name as its data, so it is found whatever the language.
        // The empty name stands for all columns.
        columns->setCurrentIndex(columns->findData(column));
        // findData gives -1 for an unknown name, and the search would then run with no column
        // chosen.
        QVERIFY(columns->currentIndex() >= 0);
        auto *matches = dialog->findChild<QComboBox *>(u"FindMatch"_s);
        matches->setCurrentIndex(matches->findData(match));
        dialog->findChild<QCheckBox *>(u"FindCase"_s)->setChecked(matchCase);
        dialog->findChild<QRadioButton *>(up ? u"FindUp"_s : u"FindDown"_s)->setChecked(true);
        // Set after the dialog was opened, so the search has to start from the row that is current
        // at the click.
        grid->setCurrentIndex(page.model()->index(from, 1));
        dialog->findChild<QPushButton *>(u"FindNext"_s)->click();

        const QString state = dialog->findChild<QLabel *>(u"FindState"_s)->text();
        if (found < 0) {
            // A search without a result leaves the current row where it was and says so in the
            // dialog.
            QCOMPARE(grid->currentIndex().row(), from);
            QCOMPARE(state, u"找不到 \"%1\""_s.arg(text));
        } else {
            QCOMPARE(grid->currentIndex().row(), found);
            QVERIFY(grid->selectionModel()->isRowSelected(found, {}));
            // A hit leaves the state line empty, so an old message cannot stay beside a new
            // result.
            QCOMPARE(state, QString());
        }
    }

    void exportFollowsArrangedColumns()
    {
        Fixture f;
        f.addWorkRow(u"COM1_2"_s, u"2024-03-05 10:00:00"_s);
        f.addWorkRow(u"COM1_1"_s, u"2024-03-05 10:00:01"_s);
        HistoryPage page(f.ctx);
        page.pageShown();
        QHeaderView *header = page.grid()->horizontalHeader();
        // Date_Time first, Status hidden; a title click (a new query) keeps that.
        header->moveSection(header->visualIndex(2), 0);
        // Section numbers here are the model's and do not change when a column is moved, so 3 is
        // still Status.
        header->setSectionHidden(3, true);
        // Sorts by address, which puts COM1_1, stored second, into the first line of the export.
        header->setSortIndicator(1, Qt::AscendingOrder);
        QCOMPARE(header->logicalIndex(0), 2);
        QVERIFY(header->isSectionHidden(3));

        QString path;
        TableExporter::Format format = TableExporter::Format::Csv;
        // The chooser reads the format variable when it is called, and leaves the full path for
        // the test to open. One chooser therefore serves both exports below.
        page.setFileChooser([&](const QString &name) {
            path = f.path() + name + u'.' + TableExporter::extension(format);
            return TablePage::ExportChoice { path, format };
        });
        page.findChild<QPushButton *>(u"BtnExprot"_s)->click();
        QFile csv(path);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines
            = QString::fromUtf8(csv.readAll()).remove(QChar(0xFEFF)).split(u"\r\n"_s, Qt::SkipEmptyParts);
        // The titles and two rows.
        QCOMPARE(lines.size(), 3);
        const QStringList titles = lines.first().split(u',');
        // Date_Time was moved to the front, and with Status hidden the heater comes right after
        // the address.
        QCOMPARE(titles.mid(0, 4), (QStringList { u"日期时间"_s, u"序号"_s, u"地址"_s, u"加热膜"_s }));
        QVERIFY(!titles.contains(u"电池状态"_s));
        QCOMPARE(lines.at(1).split(u',').mid(0, 3),
                 (QStringList { u"2024-03-05 10:00:01"_s, u"2"_s, u"COM1_1"_s }));
        // A hidden column has to be missing from the rows as well as from the titles, or the
        // values would stand under the wrong ones.
        QCOMPARE(lines.at(1).split(u',').size(), titles.size());

        // The workbook takes every field of the query, hidden ones too, in the same order.
        format = TableExporter::Format::Xlsx;
        page.findChild<QPushButton *>(u"BtnExprot"_s)->click();
        // A workbook is a zip archive. The test needs the unzip program and reads the first sheet
        // straight from its output.
        QProcess unzip;
        unzip.start(u"unzip"_s, { u"-p"_s, path, u"xl/worksheets/sheet1.xml"_s });
        QVERIFY(unzip.waitForFinished(30000));
        const QString sheet = QString::fromUtf8(unzip.readAllStandardOutput());
        QVERIFY(sheet.contains(QRegularExpression(u"<c r=\"A1\"[^>]*><is><t>日期时间</t>"_s)));
        // Status stands in the fourth column although the grid hides it. The pattern allows
        // further attributes in the cell tag.
        QVERIFY(sheet.contains(QRegularExpression(u"<c r=\"D1\"[^>]*><is><t>电池状态</t>"_s)));
    }

    void gridsReadableInBothLanguages()
    {
        // The main window makes its own context and database, so this test sets up a bare folder
        // instead of a Fixture.
        QTemporaryDir dir;
        const QString path = dir.path() + u'/';
        for (const QString &name : { u"China.INI"_s, u"English.INI"_s })
            QFile::copy(QStringLiteral(CELLVANE_SOURCE_DIR "/data/") + name, path + name);
        TForm_Main window(path);
        // Has to be set before FormCreate runs, so that a message box during the start cannot hold
        // up the test.
        window.context().dialogs().setResponder(
            [](const QString &, QMessageBox::Icon, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
        // FormCreate returns a task. finish() waits for it, so the database below is ready when it
        // is fetched.
        finish(window.FormCreate());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(TForm_Main::DesignWidth, TForm_Main::DesignHeight));
        Database *db = window.context().database();
        QVERIFY(db && db->isOpen());
        // A pseudo-terminal port and the widest pack address, and the widest time of day.
        for (int i = 0; i < 40; ++i) {
            // Every column gets a value, so that the widths are tested with full rows.
            QStringList values(TableLayout::columns(Table::WorkTable).size(), u"3.301"_s);
            values[0] = i % 2 ? u"/dev/pts/12_16"_s : u"ttyUSB0_8"_s;
            values[1] = u"2024-12-28 23:58:%1"_s.arg(i + 10);
            QVERIFY(db->appendRow(Table::WorkTable, values));
            // The other table has fewer columns, 32 instead of 41. Cutting the same row down keeps
            // its address and time.
            values.resize(TableLayout::columns(Table::WorkTableLog).size());
            QVERIFY(db->appendRow(Table::WorkTableLog, values));
        }
        auto *pages = window.findChild<QTabWidget *>(u"cxPageControl1"_s);
        // The language is switched while the window is open, so titles and widths have to follow
        // without a restart.
        for (const bool english : { false, true }) {
            window.context().language().setName(english ? u"English"_s : u"China"_s);
            for (const auto &[index, gridName] :
                 { std::pair { 3, u"DBGridEh_Log"_s }, { 4, u"DBGridEh_His"_s } }) {
                pages->setCurrentIndex(index);
                auto *grid = window.findChild<QTableView *>(gridName);
                // The page fills its grid after the tab change, so the test waits for the 40 rows
                // before it measures anything.
                QTRY_VERIFY(grid->isVisible() && grid->model()->rowCount() == 40);
                auto *model = qobject_cast<LazySqlModel *>(grid->model());
                // Titles in the language; the database keeps its names.
                QCOMPARE(model->headerData(2, Qt::Horizontal).toString(),
                         english ? u"Date Time"_s : u"日期时间"_s);
                QCOMPARE(model->columnNames().at(2), u"Date_Time"_s);
                const QHeaderView *header = grid->horizontalHeader();
                // A section narrower than its size hint would cut off its title. On failure the
                // title is printed.
                for (int c = 0; c < header->count(); ++c)
                    QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c),
                             qPrintable(model->title(c)));
                // Address and Date_Time show their whole text in the rows in view.
                const QFontMetrics metrics(grid->font());
                // Qt leaves the focus frame margin plus one pixel on both sides of a cell's text,
                // and one more pixel is for the grid line. With a margin of 2 that makes 2 * 3 + 1
                // = 7.
                const int margins
                    = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 1;
                const int bottom = grid->rowAt(grid->viewport()->height() - 1);
                // rowAt gives -1 where there is no row. This makes sure that the rows reach the
                // bottom of the grid, so the loop below has something to check.
                QVERIFY(bottom > 0);
                for (int row = grid->rowAt(0); row <= bottom; ++row) {
                    for (int column : { 1, 2 }) {
                        const QString text = model->index(row, column).data().toString();
                        QVERIFY2(grid->columnWidth(column) >= metrics.horizontalAdvance(text) + margins,
                                 qPrintable(text));
                    }
                }
            }
        }
    }

    void exportExtensionRule_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("written");
        QTest::newRow("added") << u"report"_s << int(TableExporter::Format::Csv) << u"report.csv"_s;
        QTest::newRow("upper case kept")
            << u"REPORT.CSV"_s << int(TableExporter::Format::Csv) << u"REPORT.CSV"_s;
        // The ending is compared without a dot: mytxt already ends in txt and stays as it is.
        QTest::newRow("bare ending kept") << u"mytxt"_s << int(TableExporter::Format::Txt) << u"mytxt"_s;
        // The ending xls is not that of the workbook format, so the full extension is added behind
        // it.
        QTest::newRow("workbook") << u"book.xls"_s << int(TableExporter::Format::Xlsx) << u"book.xls.xlsx"_s;
        // A known extension typed in the name wins over the file type shown.
        QTest::newRow("typed csv") << u"rec.csv"_s << int(TableExporter::Format::Txt) << u"rec.csv"_s;
        // The typed ending wins whatever its case, and the name is kept as typed.
        QTest::newRow("typed csv, other type shown")
            << u"data.CSV"_s << int(TableExporter::Format::Htm) << u"data.CSV"_s;
    }

    void exportExtensionRule()
    {
        QFETCH(QString, chosen);
        QFETCH(int, format);
        QFETCH(QString, written);
        Fixture f;
        f.addWorkRow(u"COM1_1"_s, u"2024-03-05 10:00:00"_s);
        RecordPage page(f.ctx);
        QString offered;
        // Takes down the name the page suggests and answers with the one from the data row, as a
        // user would who typed over it.
        page.setFileChooser([&](const QString &name) {
            offered = name;
            return TablePage::ExportChoice { f.path() + chosen, TableExporter::Format(format) };
        });
        page.findChild<QPushButton *>(u"BtnExprotBMS"_s)->click();
        QCOMPARE(offered, u"BMSLOCALDATA"_s);
        QVERIFY(QFile::exists(f.path() + written));
        // One file only: no "rec.csv.txt" beside it.
        QCOMPARE(QDir(f.path()).entryList({ chosen.section(u'.', 0, 0) + u"*"_s }, QDir::Files).size(), 1);
        QCOMPARE(f.messages.last(), u"Data Exprot Over"_s);
        // The export must leave no rows selected in the grid.
        QCOMPARE(page.grid()->selectionModel()->selectedRows().size(), 0);
    }

    void exportFormats_data()
    {
        QTest::addColumn<int>("format");
        // The rows come from the exporter's own list, so a new format is run here as soon as it is
        // listed. Its contents are checked only once it has a case in the switch below.
        for (TableExporter::Format format : TableExporter::formats())
            QTest::newRow(qPrintable(TableExporter::extension(format))) << int(format);
    }

    void exportFormats()
    {
        QFETCH(int, format);
        const auto fmt = TableExporter::Format(format);
        Fixture f;
        // More rows than one block, texts that need quoting or escaping.
        for (int i = 0; i < 300; ++i)
            f.addWorkRow(u"COM1_%1"_s.arg(i % 3 + 1),
                         u"2024-03-05 10:%1:00"_s.arg(i % 60, 2, 10, QChar(u'0')));
        // One last row with the characters that some format has to treat specially: comma, quotes,
        // angle brackets, ampersand, braces and a backslash.
        QStringList odd(TableLayout::columns(Table::WorkTable).size());
        odd[0] = u"a,\"b\" <c>&{d}\\"_s;
        odd[1] = u"2024-03-06 00:00:00"_s;
        odd[2] = u"充电"_s;
        QVERIFY(f.db.appendRow(Table::WorkTable, odd));
        HistoryPage page(f.ctx);
        page.pageShown();
        page.setFileChooser([&](const QString &name) {
            return TablePage::ExportChoice { f.path() + name, fmt };
        });
        page.findChild<QPushButton *>(u"BtnExprot"_s)->click();
        // The page suggests the name without an extension, and the export adds the one of the
        // format.
        const QString path = f.path() + u"CELLVANEDATA."_s + TableExporter::extension(fmt);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        // The grid's titles head the columns; the database keeps its own names.
        QStringList header;
        for (int c = 0; c < page.model()->columnCount(); ++c)
            header << page.model()->title(c);
        QCOMPARE(page.model()->columnNames().first(), u"Recordid"_s);
        QCOMPARE(header.first(), u"序号"_s);
        if (fmt == TableExporter::Format::Xlsx) {
            // The workbook shows an extra OK before the closing message. The other formats show
            // the closing message alone.
            QCOMPARE(f.messages, (QStringList { u"OK"_s, u"Data Exprot Over"_s }));
            QProcess unzip;
            unzip.start(u"unzip"_s, { u"-p"_s, path, u"xl/worksheets/sheet1.xml"_s });
            QVERIFY(unzip.waitForFinished(30000));
            bytes = unzip.readAllStandardOutput();
            // One row of titles, 300 plain rows and the odd one.
            QCOMPARE(bytes.count("<row "), 302);
            QVERIFY(bytes.contains(u"<is><t>单体16</t></is>"_s.toUtf8()));
            // In XML text a quote may be written as it is or as an entity. Both are right, so both
            // are accepted.
            QVERIFY(bytes.contains("a,&quot;b&quot; &lt;c&gt;&amp;{d}\\")
                    || bytes.contains("a,\"b\" &lt;c&gt;&amp;{d}\\"));
            QVERIFY(bytes.contains(u"充电"_s.toUtf8()));
            return;
        }
        QCOMPARE(f.messages, QStringList { u"Data Exprot Over"_s });
        const QString text = QString::fromUtf8(bytes);
        switch (fmt) {
        case TableExporter::Format::Csv: {
            // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs
            // recognise the encoding.
            QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
            const QStringList lines
                = QString(text).remove(QChar(0xFEFF)).split(u"\r\n"_s, Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), 302);
            QCOMPARE(lines.first(), header.join(u','));
            // The comma and the quotes force quoting, and the inner quotes are doubled. The other
            // fields of the line stay bare. The row number is 301 because the odd row was stored
            // last.
            QVERIFY(lines.last().startsWith(u"301,\"a,\"\"b\"\" <c>&{d}\\\",2024-03-06 00:00:00,充电,"_s));
            // The first plain row has no comma inside a value, so a simple split counts its fields
            // correctly.
            QCOMPARE(lines.at(1).split(u',').size(), header.size());
            break;
        }
        case TableExporter::Format::Txt: {
            const QStringList lines
                = QString(text).remove(QChar(0xFEFF)).split(u"\r\n"_s, Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), 302);
            QCOMPARE(lines.first(), header.join(u'\t'));
            // Tab-separated text takes the value as it is, without quoting.
            QVERIFY(lines.last().startsWith(u"301\ta,\"b\" <c>&{d}\\\t"_s));
            break;
        }
        case TableExporter::Format::Htm:
            QCOMPARE(text.count(u"<tr>"_s), 302);
            QCOMPARE(text.count(u"<th>"_s), header.size());
            QVERIFY(text.contains(u"<td>a,&quot;b&quot; &lt;c&gt;&amp;{d}\\</td>"_s));
            QVERIFY(text.contains(u"<td>充电</td>"_s));
            break;
        case TableExporter::Format::Rtf:
            QVERIFY(bytes.startsWith("{\\rtf1"));
            QCOMPARE(bytes.count("\\row"), 302);
            // The search text ends in a space, so it counts the cells that hold text after the
            // control word's own delimiter, one for each column in all 302 rows.
            QCOMPARE(bytes.count("\\cell "), 302 * header.size());
            // Braces and backslashes are part of the RTF syntax, so each gets a backslash in
            // front. The commas, quotes and angle brackets need nothing.
            QVERIFY(bytes.contains("a,\"b\" <c>&\\{d\\}\\\\\\cell"));
            // RTF writes other characters as decimal code points with a fallback: U+5145 is 20805
            // and U+7535 is 30005, each followed by a question mark for old readers.
            QVERIFY(bytes.contains("\\u20805\\'3f\\u30005\\'3f"));
            break;
        // Not reached, since the workbook returned above. The case keeps the switch complete.
        case TableExporter::Format::Xlsx:
            break;
        }
    }

    void exportCancelledOrFailed()
    {
        Fixture f;
        f.addWorkRow(u"COM1_1"_s, u"2024-03-05 10:00:00"_s);
        HistoryPage page(f.ctx);
        page.pageShown();
        // An empty choice means that the user cancelled. The page still shows its closing message
        // and no error.
        page.setFileChooser([](const QString &) { return std::nullopt; });
        page.findChild<QPushButton *>(u"BtnExprot"_s)->click();
        QCOMPARE(f.messages, QStringList { u"Data Exprot Over"_s });

        f.messages.clear();
        page.setFileChooser([&](const QString &) {
            // The folders do not exist and are not created, so opening the file fails.
            return TablePage::ExportChoice { f.path() + u"missing/folder/out"_s, TableExporter::Format::Csv };
        });
        page.findChild<QPushButton *>(u"BtnExprot"_s)->click();
        // One message, the failure alone: the closing message must not follow it. The path in it
        // already has the extension.
        QCOMPARE(f.messages.size(), 1);
        QVERIFY(f.messages.first().startsWith(u"数据导出失败："_s + f.path() + u"missing/folder/out.csv"_s));
    }

    void printQuestionAndLayout()
    {
        Fixture f;
        // Enough rows to need a second page, which the page count below relies on.
        for (int i = 0; i < 120; ++i)
            f.addWorkRow(u"COM1_1"_s, u"2024-03-05 10:00:%1"_s.arg(i % 60, 2, 10, QChar(u'0')));
        HistoryPage page(f.ctx);
        page.pageShown();
        int previews = 0;
        const QString pdf = f.path() + u"print.pdf"_s;
        // Takes the place of the preview window: it sends the same painting into a PDF file that
        // the test can look into.
        page.setPreviewRunner([&](QPrinter &printer, const std::function<void(QPrinter *)> &paint) {
            ++previews;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            paint(&printer);
        });
        auto *print = page.findChild<QPushButton *>(u"BtnHISPrint"_s);

        // Pretends that there is a printer, so the result does not depend on the machine.
        page.setPrinterCheck([] { return true; });
        f.answer = QMessageBox::No;
        print->click();
        QCOMPARE(f.messages, QStringList { u"打印之前想预览一下吗?"_s });
        // With No as the answer the preview must not open.
        QCOMPARE(previews, 0);

        // No printer: the report goes to a PDF file, previewed when asked.
        f.answer = QMessageBox::Yes;
        f.messages.clear();
        page.setPrinterCheck([] { return false; });
        const QString saved = f.path() + u"report.pdf"_s;
        // Gives the file for the case without a printer. It differs from the file the preview
        // paints into, so the two cannot be mixed up.
        page.setPdfChooser([&](const QString &) { return saved; });
        print->click();
        // Only the last message is compared, because the preview question was asked as well.
        QCOMPARE(f.messages.last(), u"请确认与打印机是否正确连接!\r没有可用的打印机，保存为 PDF 文件吗？"_s);
        QCOMPARE(previews, 1);
        QVERIFY(QFileInfo(pdf).size() > 0);
        // Removes the first result, so the check below has to read a file painted by the second
        // click.
        QFile::remove(pdf);
        previews = 0;

        page.setPrinterCheck([] { return true; });
        print->click();
        QCOMPARE(previews, 1);
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Counts the page objects. The character after the word keeps the list of pages, /Type
        // /Pages, out of the count.
        const qsizetype pages
            = bytes.count("/Type /Page\n") + bytes.count("/Type /Page ") + bytes.count("/Type /Page/");
        QVERIFY2(pages >= 2, QByteArray::number(pages).constData());
        QCOMPARE(GridPrinter::footerText(12), u"第 12 页"_s);
        QCOMPARE(page.grid()->selectionModel()->selectedRows().size(), 0);
    }

    void clearDeletesAndCompacts()
    {
        Fixture f;
        // Enough rows to push the file well past the 64 KB limit checked at the end.
        for (int i = 0; i < 3000; ++i)
            f.addWorkRow(u"COM1_1"_s, u"2024-03-05 10:00:00"_s);
        // A row in the other table, which clearing the history must leave alone.
        QVERIFY(f.db.appendRow(Table::WorkTableLog, { u"COM1_1"_s }));
        HistoryPage page(f.ctx);
        page.pageShown();
        // Reads the last row first, so the grid has gone through the whole table before it is
        // emptied.
        page.model()->rowTexts(2999);

        f.answer = QMessageBox::No;
        page.findChild<QPushButton *>(u"BtnHisClear"_s)->click();
        // No as the answer deletes nothing.
        QCOMPARE(tableRows(f.db, Table::WorkTable).size(), 3000);

        f.answer = QMessageBox::Yes;
        f.messages.clear();
        page.findChild<QPushButton *>(u"BtnHisClear"_s)->click();
        // The question comes first and the result after it, with nothing between them.
        QCOMPARE(f.messages, (QStringList { u"您确认清除所有数据吗?"_s, u"Data Clear OK！"_s }));
        QCOMPARE(f.panel3.text(), u"Delete Data OK"_s);
        QCOMPARE(tableRows(f.db, Table::WorkTable).size(), 0);
        QCOMPARE(tableRows(f.db, Table::WorkTableLog).size(), 1);
        // Clearing must leave the grid with a working query, so that it can take new rows without
        // the page being opened again.
        QVERIFY(page.model()->isActive());
        QCOMPARE(page.model()->rowCount(), 0);
        // SQLite keeps the space of deleted rows inside the file. It shrinks only when the
        // database is compacted, so the size shows that this was done.
        QVERIFY(QFileInfo(f.path() + u"DATA/WORK.mdb"_s).size() < 64 * 1024);
        // Recording goes on into the reopened grid.
        f.addWorkRow(u"COM1_1"_s, u"2024-03-05 11:00:00"_s);
        QTRY_COMPARE(page.model()->rowCount(), 1);
    }
};

// Supplies main() with an application object, which the widgets need. The moc file has to be
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(tst_Records)
#include "tst_records.moc"
