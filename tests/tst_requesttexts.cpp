// What the window and the command line tell of the engine's events: a request's end for each purpose and
// outcome, the status bar's other texts, the log's lines of the frames and of the rare events.
#include "engine/ExchangeRequest.h"
#include "present/LogTexts.h"
#include "present/RequestTexts.h"
#include "present/StatusTexts.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using Purpose = ExchangeRequest::Purpose;

// Test columns are stored through Qt's metatypes, so the enum is declared to them for the purpose
// column. The macro has to stand outside any class or namespace.
Q_DECLARE_METATYPE(Purpose)

class tst_RequestTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void texts_data()
    {
        // purpose, write and outcome describe the exchange, which texts() turns into a request and
        // a result. The other three columns are the texts expected from it; an empty redLog means
        // that nothing is logged in red.
        QTest::addColumn<Purpose>("purpose");
        QTest::addColumn<bool>("write");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("redLog");
        // Shared by the failed reads except the probe, whose line is worded differently. The four
        // blanks before the 7 are part of the text.
        const QString readLog = u"COM3:Receive<<    7:State_Query_Overtime"_s;
        QTest::newRow("command read, replied") << Purpose::Command << false << u"replied"_s
                                               << u"Read Data OK"_s << u"Read Data OK"_s << QString();
        QTest::newRow("command write, replied") << Purpose::Command << true << u"replied"_s
                                                << u"Write Data OK"_s << u"Write Data OK"_s << QString();
        // For a failed command the panel puts the pack in front of the label. The label of a write
        // starts with a blank, which is why one follows the 7 there.
        QTest::newRow("command read, silent")
            << Purpose::Command << false << u"silent"_s << u"Read Data OverTime"_s << u"7Read Data OverTime"_s
            << readLog;
        QTest::newRow("command write, silent")
            << Purpose::Command << true << u"silent"_s << u" Write Data OverTime"_s
            << u"7 Write Data OverTime"_s << u"COM3:Receive<<    7:Write_Data_Overtime"_s;
        QTest::newRow("live poll, silent")
            << Purpose::LivePoll << false << u"silent"_s << u"Read Data OverTime"_s
            << u"Read Data OverTime Count 3"_s << readLog;
        // A broken reply names its cause after the count, while the label and the red log stay the
        // same as for silence.
        QTest::newRow("live poll, bad CRC")
            << Purpose::LivePoll << false << u"badcrc"_s << u"Read Data OverTime"_s
            << u"Read Data OverTime Count 3: bad CRC"_s << readLog;
        // The panel text of an identity read has no count. The exception code is given in two
        // digits with its meaning.
        QTest::newRow("identity, exception")
            << Purpose::Identity << false << u"exception"_s << u"Read Data OverTime"_s
            << u"Read Data OverTime: exception 02 (illegal data address)"_s << readLog;
        // A probe and a record are not named by their cause.
        QTest::newRow("probe, bad CRC")
            << Purpose::Probe << false << u"badcrc"_s << u"Read Data OverTime"_s << u"Read Data OverTime"_s
            << u"COM3:Receive<<     Pack 7:State_Query_Overtime"_s;
        QTest::newRow("record, silent") << Purpose::Record << false << u"silent"_s << u"Read Data OverTime"_s
                                        << u"Read Data OverTime Count 3"_s << readLog;
    }

    void texts()
    {
        QFETCH(Purpose, purpose);
        QFETCH(bool, write);
        QFETCH(QString, outcome);
        // A write takes no purpose, and the write rows above all say Command. For a read, the
        // closing 3 is the number behind "Count" in the panel.
        ExchangeRequest request = write ? ExchangeRequest::write(u"COM3"_s, 7, 43, 1, 500, u"7"_s)
                                        : ExchangeRequest::read(u"COM3"_s, 7, 0, 39, 500, u"7"_s, purpose, 3);
        ExchangeResult result;
        result.portOpen = true;
        result.replied = outcome == u"replied";
        // A bad CRC and an exception count as timed out too, since no usable reply came;
        // corruptReply and exceptionCode only add the cause.
        result.timedOut = !result.replied;
        result.corruptReply = outcome == u"badcrc";
        result.exceptionCode = outcome == u"exception" ? 2 : 0;
        const std::optional<RequestTexts> texts = RequestTexts::of(request, result, false);
        // Reading an empty optional is undefined, so this check has to come before the three
        // comparisons.
        QVERIFY(texts);
        QTEST(texts->label, "label");
        QTEST(texts->panel, "panel");
        QTEST(texts->redLog, "redLog");
    }

    void cause_inChinese()
    {
        ExchangeResult result;
        result.portOpen = true;
        result.timedOut = true;
        result.corruptReply = true;
        const auto texts = RequestTexts::of(
            ExchangeRequest::read(u"COM3"_s, 7, 0, 39, 500, u"7"_s, Purpose::LivePoll, 1), result, true);
        QVERIFY(texts);
        // The opening words stay English in both languages and only the cause after the colon
        // changes. The test requires the English cause to be gone but doesn't fix the Chinese
        // wording.
        QVERIFY2(texts->panel.startsWith(u"Read Data OverTime Count 1: "_s), qPrintable(texts->panel));
        QVERIFY(!texts->panel.contains(u"bad CRC"_s));
    }

    // Nothing to tell: no reply awaited, the port did not open, quitting ended the wait.
    void nothingToTell()
    {
        // Only portOpen is set: neither a reply nor a timeout. That is how a set request ends, and
        // also a read whose wait was broken off.
        ExchangeResult open;
        open.portOpen = true;
        QVERIFY(
            !RequestTexts::of(ExchangeRequest::set(u"COM3"_s, 7, 120, QByteArray(16, '\0')), open, false));
        QVERIFY(!RequestTexts::of(ExchangeRequest::read(u"COM3"_s, 7, 0, 39, 500, u"7"_s), ExchangeResult {},
                                  false));
        QVERIFY(!RequestTexts::of(ExchangeRequest::read(u"COM3"_s, 7, 0, 39, 500, u"7"_s), open, false));
    }

    void statusTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The texts are made while the table is built, so statusTexts only compares them. Blanks
        // at the end belong to the expected text.
        QTest::newRow("database opened")
            << StatusTexts::databaseOpening(Database::Opening::Opened) << u"Access Open "_s;
        QTest::newRow("database there, not opened")
            << StatusTexts::databaseOpening(Database::Opening::ExistingFailed) << u"Access Closes "_s;
        QTest::newRow("database not made")
            << StatusTexts::databaseOpening(Database::Opening::NewFailed) << u"Access Close "_s;
        QTest::newRow("open") << StatusTexts::portState(u"COM3"_s, PortState::Open) << u"COM3:Open!"_s;
        QTest::newRow("closed") << StatusTexts::portState(u"COM3"_s, PortState::Closed) << u"COM3:Close!"_s;
        QTest::newRow("failed") << StatusTexts::portState(u"COM3"_s, PortState::Failed) << u"COM3:Error!"_s;
        // The flag picks the first word, false for Read and true for Write; the pack comes before
        // the register count.
        QTest::newRow("read reply") << StatusTexts::replyTaken(3, false, 39)
                                    << u"Read Pack 3 Data 39 count "_s;
        QTest::newRow("write reply") << StatusTexts::replyTaken(3, true, 1)
                                     << u"Write Pack 3 Data 1 count "_s;
        QTest::newRow("record asked")
            << StatusTexts::recordAsked(2, 544) << u" Read BMSDATA.......Count 2 Local 544"_s;
        // The colon is the full-width U+FF1A, so typing an ASCII one here would break the match.
        QTest::newRow("record given up") << StatusTexts::recordGivenUp(6) << u"AGAIN SENT ：6 COUNT ,EXIT"_s;
    }

    void statusTexts()
    {
        QFETCH(QString, text);
        QTEST(text, "expected");
    }

    void frameLines_data()
    {
        using Kind = LineFrame::Kind;
        // The kind travels as an int, which needs no metatype declaration, and frameLines casts it
        // back.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QStringList>("lines");
        const QByteArray read = QByteArray::fromHex("010300000027 05D0");
        // Columns must all exist before the first row, and a row gives its values in this order:
        // kind, header, lines, bytes. The letter opening an expected line is its colour, as
        // frameLines writes it.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("read") << int(Kind::ReadSent) << QByteArray()
                              << QStringList { u"B:COM3 Send : 01 03 00 00 00 27 05 D0 "_s } << read;
        QTest::newRow("write") << int(Kind::WriteSent) << QByteArray()
                               << QStringList { u"R:COM3 Send Write: 01 10 "_s }
                               << QByteArray::fromHex("0110");
        // The one kind here that gives two lines: a title, then the bytes.
        QTest::newRow("set, two lines")
            << int(Kind::SetSent) << QByteArray() << QStringList { u"N:COM3:Set>>"_s, u"N:01 10 "_s }
            << QByteArray::fromHex("0110");
        QTest::newRow("received") << int(Kind::Received) << QByteArray()
                                  << QStringList { u"G:COM3:Receive<<01 03 "_s }
                                  << QByteArray::fromHex("0103");
        QTest::newRow("dropped") << int(Kind::DroppedForeign) << QByteArray()
                                 << QStringList { u"R:COM3:Dropped, not the reply awaited: 05 03 "_s }
                                 << QByteArray::fromHex("0503");
        // A header that isn't empty is printed in brackets ahead of the bytes.
        QTest::newRow("earlier reply")
            << int(Kind::DroppedEarlierReply) << QByteArray::fromHex("0001")
            << QStringList { u"R:COM3:Dropped, reply to an earlier request: [00 01] 01 03 "_s }
            << QByteArray::fromHex("0103");
        // This line is worded from the bytes instead of listing them: 01 is the pack, 83 is
        // function 3 with the exception bit set, and 02 is the code for an illegal data address.
        QTest::newRow("exception")
            << int(Kind::ExceptionReply) << QByteArray()
            << QStringList { u"R:COM3:Exception reply of pack 1: illegal data address"_s }
            << QByteArray::fromHex("01830200");
        QTest::newRow("received, Modbus TCP")
            << int(Kind::Received) << QByteArray::fromHex("00020000000601")
            << QStringList { u"G:COM3:Receive<<[00 02 00 00 00 06 01] 01 03 "_s }
            << QByteArray::fromHex("0103");
    }

    void incidentLines_data()
    {
        using Kind = Incident::Kind;
        // An Incident is filled by position: kind, subject, reason, name of the kept file,
        // numbers. A place without a value is {} or, at the end, left off.
        QTest::addColumn<Incident>("incident");
        QTest::addColumn<QString>("line");
        QTest::newRow("cannot open") << Incident { Kind::PortCannotOpen, u"COM3"_s, u"No such file"_s }
                                     << u"R:COM3:Cannot open: No such file"_s;
        QTest::newRow("open again") << Incident { Kind::PortOpenAgain, u"COM3"_s } << u"B:COM3:Open again"_s;
        // A refusal adds a hint on access rights behind the reason it was given.
        QTest::newRow("refused")
            << Incident { Kind::PortRefused, u"COM3"_s, u"Permission denied"_s }
            << u"R:COM3:Open refused: Permission denied (no access rights: add the user to the port's group, "
               u"often dialout)"_s;
        QTest::newRow("network back")
            << Incident { Kind::NetworkBack, u"tcp:gw:502"_s } << u"B:tcp:gw:502: connected again"_s;
        QTest::newRow("history replaced")
            << Incident { Kind::HistoryReplaced, u"/d/WORK.mdb"_s, {}, u"/d/WORK.mdb.damaged-1"_s }
            << u"R:History: /d/WORK.mdb was damaged; it is kept as /d/WORK.mdb.damaged-1 and recording goes "
               u"on in a new file"_s;
        // The numbers are the size in MB, the rows dropped now and the rows lost in all: 512, 20
        // and 45.
        QTest::newRow("spool full")
            << Incident { Kind::SpoolFull, u"/d/j"_s, {}, {}, { 512, 20, 45 } }
            << u"R:History: the spool is full (512 MB): the 20 oldest rows waiting for the database were "
               u"dropped, 45 lost in all"_s;
        // With no name for a kept file, the line says that the file stayed as it was. The numbers
        // are the damaged parts and the rows kept.
        QTest::newRow("journal damaged, not moved")
            << Incident { Kind::JournalDamaged, u"/d/j"_s, {}, {}, { 2, 30 } }
            << u"R:History: the journal /d/j was damaged: 2 damaged parts skipped, 30 rows kept; the file is "
               u"kept as it was (it cannot be renamed)"_s;
        QTest::newRow("journal again") << Incident { Kind::JournalWrittenAgain, u"/d/j"_s }
                                       << u"B:History: the journal /d/j is written again"_s;
        QTest::newRow("expired") << Incident { Kind::RowsExpired, u"db.example"_s, {}, {}, { 7, 30 } }
                                 << u"B:History: 7 rows older than 30 days removed from db.example"_s;
    }

    void incidentLines()
    {
        QFETCH(Incident, incident);
        const LogTexts::Line line = LogTexts::incident(incident);
        // A red line gets R: and one of another colour B:, the two letters used in the rows above.
        QTEST((line.color == LogColor::Red ? u"R:"_s : u"B:"_s) + line.text, "line");
    }

    void frameLines()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, bytes);
        QStringList lines;
        // Gives a colour its letter, so that colour and text are compared as one string. A colour
        // other than blue, red or green becomes N.
        const auto colour = [](LogColor c) {
            return c == LogColor::Blue ? u"B:"_s
                : c == LogColor::Red   ? u"R:"_s
                : c == LogColor::Green ? u"G:"_s
                                       : u"N:"_s;
        };
        // All lines are gathered before the comparison, so a missing or extra line fails just as a
        // wrong one does.
        for (const LogTexts::Line &line :
             LogTexts::frame(u"COM3"_s, { LineFrame::Kind(kind), bytes, header }))
            lines << colour(line.color) + line.text;
        QTEST(lines, "lines");
    }
};

// Makes a core application without a GUI, which is enough because the tests only compare texts.
QTEST_GUILESS_MAIN(tst_RequestTexts)
#include "tst_requesttexts.moc"
