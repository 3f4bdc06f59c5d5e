/*
 * Runs the communication log page, the RTF writer and the disk spill through Qt Test and compares
 * what goes in with what comes out. Lines go in through LogLine() or appendPlain(), come back
 * through entries() or the memo, and after a save are read from disk by readRtf(). That reader is
 * itself checked against RtfWriter in writerOutput(), so the save tests rest on it. A test that
 * uses a page or a spill makes its own temporary folder, so no log passes from one test to the
 * next. The spill test drives LogSpill directly, without a page.
 */
#include "bench/BenchHeap.h"
#include "link/RtfWriter.h"
#include "storage/LogSpill.h"
#ifndef Q_OS_WIN
#include "tests/FileSizeLimit.h"
#endif
#include "ui/commlog/CommLogPage.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTime>
#include <QtTest>

namespace {

const LogRgb Blue { 0, 0, 255 };
const LogRgb Red { 255, 0, 0 };
const LogRgb Green { 0, 128, 0 };
const LogRgb Black { 0, 0, 0 };

// Builds the exact bytes expected before the first paragraph. The colour table opens with an empty
// entry, the lone semicolon, so the first real colour has number 1 and not 0. The result is
// compared byte for byte, so a change to the writer's preamble has to be made here as well.
QByteArray header(const QByteArray &colorTable)
{
    return "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\n{\\colortbl ;"
        + colorTable + "}\n\\pard\\f0\\fs18\n";
}

QString unescape(const QByteArray &s)
{
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += QLatin1Char(s[i]);
            continue;
        }
        const char next = s[++i];
        if (next == 'u') {
            // \uN followed by its fallback, an escaped '?'
            const qsizetype fallback = s.indexOf("\\'3f", i);
            out += QChar(char16_t(s.mid(i + 1, fallback - i - 1).toShort()));
            i = fallback + 3;
        } else if (next == '\'') {
            out += QChar(char16_t(s.mid(i + 1, 2).toUShort(nullptr, 16)));
            i += 2;
        } else if (s.mid(i, 4) == "tab ") {
            // The space after \tab ends the control word and is no part of the text, so it is
            // matched and skipped too. Otherwise a tab would read back as a tab and a space.
            out += QLatin1Char('\t');
            i += 3;
        } else {
            out += QLatin1Char(next);
        }
    }
    return out;
}

// Reads back the paragraphs of a saved log with the colours the table gives them.
QList<LogEntry> readRtf(const QByteArray &rtf)
{
    // A wrong start or end yields one entry with a telling text instead of an empty list, so a
    // broken file cannot compare equal to an empty log.
    if (!rtf.startsWith("{\\rtf1") || !rtf.endsWith("}\n"))
        return { { QStringLiteral("not an RTF document"), {} } };
    const QString text = QString::fromLatin1(rtf);
    const qsizetype tableStart = text.indexOf(QLatin1String("{\\colortbl ;"));
    const qsizetype tableEnd = text.indexOf(QLatin1Char('}'), tableStart);
    // Slot 0 stands for the table's empty first entry, which the pattern does not match. With it
    // in place the number after \cf indexes the list directly: \cf1 is the first colour matched.
    QList<LogRgb> table { {} };
    static const QRegularExpression color(QStringLiteral("\\\\red(\\d+)\\\\green(\\d+)\\\\blue(\\d+);"));
    for (const auto &m : color.globalMatch(text.mid(tableStart, tableEnd - tableStart)))
        table.append({ quint8(m.captured(1).toUInt()), quint8(m.captured(2).toUInt()),
                       quint8(m.captured(3).toUInt()) });
    QList<LogEntry> lines;
    static const QRegularExpression paragraph(QStringLiteral("\\\\cf(\\d+) (.*?)\\\\par\\n"));
    // A number with no entry in the table gives 1,2,3, a colour that no expected line has, so a
    // wrong \cf fails the comparison instead of passing as black.
    for (const auto &m : paragraph.globalMatch(text, tableEnd))
        lines.append({ unescape(m.captured(2).toLatin1()), table.value(m.captured(1).toInt(), { 1, 2, 3 }) });
    return lines;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
}

QPlainTextEdit *memo(CommLogPage &page)
{
    return page.findChild<QPlainTextEdit *>(QStringLiteral("ComDataMemo"));
}

// Takes the rectangle of a cursor at the start of the last line. It must lie wholly inside the
// viewport, so a last line cut off at the edge counts as out of view.
bool endInView(QPlainTextEdit *view)
{
    return view->viewport()->rect().contains(view->cursorRect(QTextCursor(view->document()->lastBlock())));
}

QString firstShownLine(QPlainTextEdit *view)
{
    return view->cursorForPosition(QPoint(0, 0)).block().text();
}

void click(CommLogPage &page, const char *name)
{
    QTest::mouseClick(page.findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton);
}

} // namespace

class TestCommLog : public QObject
{
    Q_OBJECT

private slots:
    void writerOutput_data();
    void writerOutput();
    void linesKeepTheirColours_data();
    void linesKeepTheirColours();
    void viewFollowsOnlyAtTheEnd();
    void scrolledViewKeepsItsLinesWhileOldestGiveWay();
    void timeBoxPrefixesEveryLine();
    void pauseFilterAndFind();
    void saveReplacesEarlierFile();
    void saveFailureKeepsLog_data();
    void saveFailureKeepsLog();
    void everyLineIsKeptForSave();
    void leavingLinesLayNothingOut();
    void spillBoundAndTrouble();
};

void TestCommLog::writerOutput_data()
{
    QTest::addColumn<QList<LogEntry>>("lines");
    QTest::addColumn<QByteArray>("colorTable");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("empty log") << QList<LogEntry> {} << QByteArray() << QByteArray();
    // Blue is used twice but listed once. The table grows when a colour first appears, so the
    // third line refers back to \cf1 and green becomes the third entry.
    QTest::newRow("colours in order of first use")
        << QList<LogEntry> { { QStringLiteral("a"), Blue },
                             { QStringLiteral("b"), Red },
                             { QStringLiteral("c"), Blue },
                             { QStringLiteral("d"), Green } }
        << QByteArray("\\red0\\green0\\blue255;\\red255\\green0\\blue0;\\red0\\green128\\blue0;")
        << QByteArray("\\cf1 a\\par\n\\cf2 b\\par\n\\cf1 c\\par\n\\cf3 d\\par\n");
    QTest::newRow("control words escaped")
        << QList<LogEntry> { { QStringLiteral("a\\b{c}\td\r"), Red } }
        << QByteArray("\\red255\\green0\\blue0;") << QByteArray("\\cf1 a\\\\b\\{c\\}\\tab d\\'0d\\par\n");
    // Units above 32767 are written as negative numbers: ￥ is 65509, and 65509 - 65536 = -27. The
    // emoji lies beyond 16 bits and goes out as its two surrogates, 55357 and 56832, both less
    // 65536.
    QTest::newRow("non-ASCII as signed units")
        << QList<LogEntry> { { QStringLiteral("接收é￥😀"), Green } } << QByteArray("\\red0\\green128\\blue0;")
        << QByteArray(
               "\\cf1 \\u25509\\'3f\\u25910\\'3f\\u233\\'3f\\u-27\\'3f\\u-10179\\'3f\\u-8704\\'3f\\par\n");
    QTest::newRow("empty line") << QList<LogEntry> { { QString(), Black } }
                                << QByteArray("\\red0\\green0\\blue0;") << QByteArray("\\cf1 \\par\n");
}

void TestCommLog::writerOutput()
{
    QFETCH(QList<LogEntry>, lines);
    QFETCH(QByteArray, colorTable);
    QFETCH(QByteArray, body);

    const QByteArray rtf = RtfWriter::toRtf(lines);
    QCOMPARE(rtf, header(colorTable) + body + "}\n");
    // Reading the same bytes back is what proves readRtf() and unescape(), which the save tests
    // below depend on.
    QCOMPARE(readRtf(rtf), lines);
}

void TestCommLog::linesKeepTheirColours_data()
{
    // Script steps: B/R/G/N = LogLine blue/red/green/no colour, P = plain append.
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QList<LogEntry>>("expected");

    const auto e = [](const char *text, LogRgb rgb) { return LogEntry { QString::fromUtf8(text), rgb }; };
    QTest::newRow("read request") << QStringList { QStringLiteral("B:COM3 Send : 01 03 00 00 00 27 05 D0") }
                                  << QList { e("COM3 Send : 01 03 00 00 00 27 05 D0", Blue) };
    QTest::newRow("write and time-out")
        << QStringList { QStringLiteral("R:COM3 Send Write: 01 10 00 3D 00 01 02 0E 10 A1 B2"),
                         QStringLiteral("R:COM3:Receive<<    1:Write_Data_Overtime") }
        << QList { e("COM3 Send Write: 01 10 00 3D 00 01 02 0E 10 A1 B2", Red),
                   e("COM3:Receive<<    1:Write_Data_Overtime", Red) };
    QTest::newRow("reply in two pieces")
        << QStringList { QStringLiteral("G:COM3:Receive<<01 03 4E"), QStringLiteral("G:COM3:Receive<<00 00") }
        << QList { e("COM3:Receive<<01 03 4E", Green), e("COM3:Receive<<00 00", Green) };
    // Lines added with appendPlain() bring no colour of their own: both take red from the line
    // just before, and the earlier blue no longer counts.
    QTest::newRow("set frame takes the colour before it")
        << QStringList { QStringLiteral("B:a"), QStringLiteral("R:b"), QStringLiteral("P:COM3:Set>>"),
                         QStringLiteral("P:01 10 00 96 00 01 02 00 01 00 00") }
        << QList { e("a", Blue), e("b", Red), e("COM3:Set>>", Red),
                   e("01 10 00 96 00 01 02 00 01 00 00", Red) };
    QTest::newRow("plain before any colour")
        << QStringList { QStringLiteral("P:年月日"), QStringLiteral("G:x"), QStringLiteral("P:") }
        << QList { e("年月日", Black), e("x", Green), e("", Green) };
    QTest::newRow("LogLine without colour") << QStringList { QStringLiteral("G:x"), QStringLiteral("N:y") }
                                            << QList { e("x", Green), e("y", Green) };
}

void TestCommLog::linesKeepTheirColours()
{
    QFETCH(QStringList, script);
    QFETCH(QList<LogEntry>, expected);

    QTemporaryDir dir;
    CommLogPage page(dir.path());
    for (const QString &step : script) {
        // Drops the letter and the first colon, so colons inside the text, as in COM3:Set>>, stay.
        // The step "P:" gives an empty line.
        const QString text = step.mid(2);
        switch (step.front().toLatin1()) {
        case 'B':
            page.LogLine(text, LogColor::Blue);
            break;
        case 'R':
            page.LogLine(text, LogColor::Red);
            break;
        case 'G':
            page.LogLine(text, LogColor::Green);
            break;
        case 'N':
            page.LogLine(text, LogColor::None);
            break;
        default:
            page.appendPlain(text);
        }
    }
    QCOMPARE(page.entries(), expected);
    // The memo is compared right after entries() with no wait, unlike the tests that poll
    // blockCount() after writing. Moved above entries(), this check would depend on the lines
    // having reached the memo by then.
    QCOMPARE(memo(page)->blockCount(), expected.size());

    page.BtnMemoSaveClick();
    QCOMPARE(readRtf(readFile(dir.filePath(QStringLiteral("work_Communication.txt")))), expected);
}

void TestCommLog::viewFollowsOnlyAtTheEnd()
{
    QTemporaryDir dir;
    CommLogPage page(dir.path());
    page.resize(400, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QPlainTextEdit *view = memo(page);
    QScrollBar *bar = view->verticalScrollBar();
    QVERIFY(bar->isVisible());

    for (int i = 0; i < 300; ++i)
        page.LogLine(QStringLiteral("line %1").arg(i), LogColor::Blue);
    QTRY_COMPARE(view->blockCount(), 300);
    QVERIFY(endInView(view));
    QVERIFY(bar->value() > 0);

    // Read back while polling goes on: new lines of every kind leave the view where it is.
    bar->setValue(10);
    const QString shownFirst = firstShownLine(view);
    for (int i = 0; i < 20; ++i) {
        page.LogLine(QStringLiteral("reply %1").arg(i), LogColor::Green);
        page.appendPlain(QStringLiteral("plain %1").arg(i));
    }
    QTRY_COMPARE(view->blockCount(), 340);
    // Value and top line are both checked, because the value alone could stay at 10 while other
    // lines moved under it.
    QCOMPARE(bar->value(), 10);
    QCOMPARE(firstShownLine(view), shownFirst);
    QVERIFY(!endInView(view));

    // Scrolled back to the end, it follows again, plain lines too.
    bar->setValue(bar->maximum());
    for (int i = 0; i < 50; ++i)
        page.appendPlain(QStringLiteral("plain %1").arg(i));
    QTRY_COMPARE(view->blockCount(), 390);
    QVERIFY(endInView(view));
    QCOMPARE(bar->value(), bar->maximum());

    bar->setValue(0);
    page.pageShown();
    QVERIFY(endInView(view));
    QVERIFY(view->textCursor().atEnd());
    QCOMPARE(page.focusWidget(), view);
}

void TestCommLog::scrolledViewKeepsItsLinesWhileOldestGiveWay()
{
    QTemporaryDir dir;
    CommLogPage page(dir.path());
    page.resize(400, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QPlainTextEdit *view = memo(page);
    QScrollBar *bar = view->verticalScrollBar();

    int written = 0;
    for (; written < CommLogPage::ViewLines; ++written)
        page.LogLine(QString::number(written), LogColor::Blue);
    QTRY_COMPARE(view->blockCount(), CommLogPage::ViewLines);
    // Halfway down, the top line shown has to be far enough from the start to outlive the 500
    // removals that follow.
    bar->setValue(bar->maximum() / 2);
    const QString shownFirst = firstShownLine(view);
    for (; written < CommLogPage::ViewLines + 500; ++written)
        page.LogLine(QString::number(written), LogColor::Green);
    // The line count is at its limit before the new lines arrive, so waiting for it would prove
    // nothing. The text of the last line shows that they are in.
    QTRY_COMPARE(view->document()->lastBlock().text(), QString::number(written - 1));
    QCOMPARE(view->blockCount(), CommLogPage::ViewLines);
    QCOMPARE(view->document()->firstBlock().text(), QStringLiteral("500"));
    QCOMPARE(firstShownLine(view), shownFirst);
}

void TestCommLog::timeBoxPrefixesEveryLine()
{
    QTemporaryDir dir;
    CommLogPage page(dir.path());
    auto *box = page.findChild<QCheckBox *>(QStringLiteral("CBLogTime"));
    QVERIFY(box);
    QVERIFY(!box->isChecked());

    const int before = QTime::currentTime().msecsSinceStartOfDay();
    page.LogLine(QStringLiteral("COM3 Send : 01 03"), LogColor::Blue);
    page.appendPlain(QStringLiteral("时间值：0000--0000"));
    page.appendPlain(QString());
    const QList<LogEntry> plain = page.entries();
    QCOMPARE(plain.size(), 3);
    QCOMPARE(plain.at(0).text, QStringLiteral("COM3 Send : 01 03"));

    // Ticked: every line, earlier ones included, starts with the time it was written.
    box->click();
    page.LogLine(QStringLiteral("COM3:Receive<<01 03"), LogColor::Green);
    const int after = QTime::currentTime().msecsSinceStartOfDay();
    const QList<LogEntry> stamped = page.entries();
    QCOMPARE(stamped.size(), 4);
    static const QRegularExpression stamp(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d{3}) "));
    int previous = before;
    for (qsizetype i = 0; i < stamped.size(); ++i) {
        const auto m = stamp.match(stamped.at(i).text);
        QVERIFY2(m.hasMatch(), qPrintable(stamped.at(i).text));
        const int at
            = QTime::fromString(m.captured(1), QStringLiteral("hh:mm:ss.zzz")).msecsSinceStartOfDay();
        // If the clock passed midnight during the test, after is smaller than before and the order
        // means nothing, so this check is skipped. The format and text checks still run.
        if (after >= before) // not across midnight
            QVERIFY(at >= previous && at <= after);
        previous = at;
        const LogEntry expected
            = i < plain.size() ? plain.at(i) : LogEntry { QStringLiteral("COM3:Receive<<01 03"), Green };
        // The pattern above matches 12 characters and a space, so the remaining texts agree with
        // the expected ones when TimePrefixLength is 13.
        const LogEntry unstamped { stamped.at(i).text.mid(CommLogPage::TimePrefixLength),
                                   stamped.at(i).color };
        QCOMPARE(unstamped, expected);
    }
    // The save keeps what is shown.
    page.BtnMemoSaveClick();
    QCOMPARE(readRtf(readFile(page.filePath())), stamped);

    // Unticking gives the bare texts back, so the stamp is added for display and is not part of
    // the line kept. The fourth line, written while the box was ticked, loses its stamp too.
    box->click();
    QCOMPARE(page.entries(), (plain + QList<LogEntry> { { QStringLiteral("COM3:Receive<<01 03"), Green } }));
}

void TestCommLog::pauseFilterAndFind()
{
    QTemporaryDir dir;
    CommLogPage page(dir.path());
    page.resize(600, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QPlainTextEdit *view = memo(page);
    QScrollBar *bar = view->verticalScrollBar();
    for (int i = 0; i < 200; ++i)
        page.LogLine(QStringLiteral("COM3 Pack %1 reply").arg(i % 4),
                     i % 50 == 7 ? LogColor::Red : LogColor::Green);
    QTRY_COMPARE(view->blockCount(), 200);
    QVERIFY(endInView(view));

    // Paused at the end: lines still come in, the view stays; the end of the pause follows again.
    page.findChild<QPushButton *>(QStringLiteral("BtnLogPause"))->click();
    const int value = bar->value();
    for (int i = 0; i < 100; ++i)
        page.LogLine(QStringLiteral("later %1").arg(i), LogColor::Blue);
    QTRY_COMPARE(view->blockCount(), 300);
    QCOMPARE(bar->value(), value);
    page.findChild<QPushButton *>(QStringLiteral("BtnLogPause"))->click();
    QVERIFY(endInView(view));

    // Errors only, then a pack: the other lines are hidden, not removed.
    const auto shown = [view] {
        int count = 0;
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
            count += block.isVisible() ? 1 : 0;
        return count;
    };
    page.findChild<QCheckBox *>(QStringLiteral("CBLogErrors"))->setChecked(true);
    QCOMPARE(shown(), 4);
    // The filter is in lower case while the lines say Pack 3, so matching must ignore case. It
    // works together with the errors box: two lines meet both conditions.
    page.findChild<QLineEdit *>(QStringLiteral("EditLogFilter"))->setText(QStringLiteral("pack 3"));
    QCOMPARE(shown(), 2);
    // New lines pass the same filter on arrival. The one for pack 3 is shown and the one for pack
    // 1 is added but hidden, so 302 lines are held and three are visible.
    page.LogLine(QStringLiteral("COM3 Pack 3 timed out"), LogColor::Red);
    page.LogLine(QStringLiteral("COM3 Pack 1 timed out"), LogColor::Red);
    QTRY_COMPARE(view->blockCount(), 302);
    QCOMPARE(shown(), 3);
    page.findChild<QCheckBox *>(QStringLiteral("CBLogErrors"))->setChecked(false);
    page.findChild<QLineEdit *>(QStringLiteral("EditLogFilter"))->clear();
    QCOMPARE(shown(), 302);
    QCOMPARE(page.entries().size(), 302);

    // Ctrl+F goes to the find box; Enter finds the next line, from the top again after the last.
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    auto *find = page.findChild<QLineEdit *>(QStringLiteral("EditLogFind"));
    QCOMPARE(QApplication::focusWidget(), find);
    find->setText(QStringLiteral("later 42"));
    QTest::keyClick(find, Qt::Key_Return);
    QCOMPARE(view->textCursor().block().text(), QStringLiteral("later 42"));
    // A single line holds this text, so the second Enter has to run past the end and come round to
    // the same line.
    QTest::keyClick(find, Qt::Key_Return);
    QCOMPARE(view->textCursor().block().text(), QStringLiteral("later 42"));
}

void TestCommLog::saveReplacesEarlierFile()
{
    QTemporaryDir dir;
    CommLogPage page(dir.path() + QLatin1Char('/'));
    QSignalSpy info(&page, &CommLogPage::infoRequested);
    QSignalSpy error(&page, &CommLogPage::errorRequested);
    const QString path = dir.filePath(QStringLiteral("work_Communication.txt"));
    QCOMPARE(page.filePath(), path);

    page.LogLine(QStringLiteral("COM3 Send : 01 03 00 00 00 27 05 D0"), LogColor::Blue);
    page.LogLine(QStringLiteral("COM3:Receive<<01 03 4E {x}\\"), LogColor::Green);
    page.LogLine(QStringLiteral("COM3:Receive<<    2:State_Query_Overtime"), LogColor::Red);
    page.appendPlain(QStringLiteral("记录时间"));
    click(page, "BtnMemoSave");
    QCOMPARE(info.size(), 1);
    // takeFirst() also removes the signal from the spy, so the count of 2 at the end stands for
    // the two saves after this one.
    QCOMPARE(info.takeFirst().at(0).toString(), QStringLiteral("Data Save to work_Communication.txt OK!"));
    QByteArray saved = readFile(path);
    QVERIFY(saved.startsWith("{\\rtf1"));
    for (const char *part :
         { "\\red0\\green0\\blue255;", "\\red0\\green128\\blue0;", "\\red255\\green0\\blue0;",
           "COM3 Send : 01 03 00 00 00 27 05 D0", "\\u-29776\\'3f\\u24405\\'3f\\u26102\\'3f\\u-27148\\'3f" })
        QVERIFY2(saved.contains(part), part);
    const QList<LogEntry> expected { { QStringLiteral("COM3 Send : 01 03 00 00 00 27 05 D0"), Blue },
                                     { QStringLiteral("COM3:Receive<<01 03 4E {x}\\"), Green },
                                     { QStringLiteral("COM3:Receive<<    2:State_Query_Overtime"), Red },
                                     { QStringLiteral("记录时间"), Red } };
    QCOMPARE(readRtf(saved), expected);

    // This line may still be on its way to the memo when Clear is clicked, and it must not turn up
    // afterwards in the memo or the file.
    page.LogLine(QStringLiteral("written just before the clear"), LogColor::Blue);
    click(page, "BtnMemoClear");
    QVERIFY(memo(page)->toPlainText().isEmpty());
    QVERIFY(page.entries().isEmpty());
    click(page, "BtnMemoSave");
    QCOMPARE(readFile(path), RtfWriter::toRtf({}));

    page.LogLine(QStringLiteral("second"), LogColor::Green);
    click(page, "BtnMemoSave");
    QCOMPARE(readRtf(readFile(path)), (QList<LogEntry> { { QStringLiteral("second"), Green } }));
    QCOMPARE(info.size(), 2);
    QCOMPARE(error.size(), 0);
}

void TestCommLog::saveFailureKeepsLog_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("folder missing") << QStringLiteral("missing");
    QTest::newRow("target is a folder") << QStringLiteral("directory");
    QTest::newRow("folder read-only") << QStringLiteral("read-only");
}

void TestCommLog::saveFailureKeepsLog()
{
    QFETCH(QString, obstacle);

    QTemporaryDir dir;
    QString programDir = dir.path();
    const QString target = dir.filePath(QStringLiteral("work_Communication.txt"));
    const QByteArray earlier = "earlier content";
    if (obstacle == QLatin1String("missing")) {
        programDir = dir.filePath(QStringLiteral("gone"));
    } else if (obstacle == QLatin1String("directory")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("work_Communication.txt")));
    } else {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
        file.close();
        // The folder can be listed and entered but takes no new files. The target itself stays
        // writable, so a save that wrote over it in place would succeed. The error expected below
        // therefore calls for a save that has to create a file in the folder first.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        // Permissions do not bind every user, so a probe file finds out whether they hold here. If
        // it can be made, it is removed and write access is given back before the skip, so that
        // the temporary folder can be deleted.
        QFile probe(dir.filePath(QStringLiteral("probe")));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("this user writes into read-only folders");
        }
    }

    CommLogPage page(programDir);
    QSignalSpy info(&page, &CommLogPage::infoRequested);
    QSignalSpy error(&page, &CommLogPage::errorRequested);
    page.LogLine(QStringLiteral("COM3 Send : 01 03 00 00 00 27 05 D0"), LogColor::Blue);
    page.appendPlain(QStringLiteral("中文"));
    page.LogLine(QStringLiteral("COM3:Receive<<01 03"), LogColor::Green);
    const QList<LogEntry> before = page.entries();

    page.BtnMemoSaveClick();
    QCOMPARE(error.size(), 1);
    QVERIFY(error.at(0).at(0).toString().contains(QLatin1String("work_Communication.txt")));
    QCOMPARE(info.size(), 0);
    QCOMPARE(page.entries(), before);

    if (obstacle == QLatin1String("directory"))
        QVERIFY(QFileInfo(target).isDir());
    if (obstacle == QLatin1String("read-only")) {
        QCOMPARE(readFile(target), earlier);
        // The earlier file must be the only one left, so a failed save may leave no partial or
        // temporary file beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 QStringList { QStringLiteral("work_Communication.txt") });
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// Lines beyond what the view holds leave it for the disk and come back in the saved file, every one in
// order with its colour; Clear drops them too.
void TestCommLog::everyLineIsKeptForSave()
{
    QTemporaryDir dir;
    CommLogPage page(dir.path());
    page.LogLine(QStringLiteral("before clear"), LogColor::Red);
    page.BtnMemoClearClick();

    const LogColor kinds[] = { LogColor::Blue, LogColor::Green, LogColor::Red, LogColor::None };
    // Gives the colour expected for line i. Remainder 3 is the plain line, which comes right after
    // a red one, so min() folds 3 onto 2 and both are red.
    const auto rgb
        = [&](int i) { return *logRgb(kinds[std::min(i % 4, 2)]); }; // a plain line follows a red one
    // More than the view holds, in one batch and then in several.
    const int total = 3 * CommLogPage::ViewLines + 1234;
    for (int i = 0; i < total; ++i) {
        if (i % 4 == 3)
            page.appendPlain(QString::number(i));
        else
            page.LogLine(QString::number(i), kinds[i % 4]);
        // After line i the numbers 0 to i have been written, so i + 1 lines must be held in the
        // memo and on disk together, also when asked in the middle of writing.
        if (i > CommLogPage::ViewLines * 2 && i % 1000 == 0)
            QCOMPARE(page.keptLines(), i + 1);
    }

    const QList<LogEntry> shown = page.entries();
    QCOMPARE(shown.size(), CommLogPage::ViewLines);
    QCOMPARE(shown.last().text, QString::number(total - 1));
    QCOMPARE(page.keptLines(), total);

    page.BtnMemoSaveClick();
    const QList<LogEntry> saved = readRtf(readFile(page.filePath()));
    QCOMPARE(saved.size(), total);
    for (int i = 0; i < total; ++i) {
        const LogEntry expected { QString::number(i), rgb(i) };
        if (saved[i] != expected)
            QFAIL(qPrintable(QStringLiteral("line %1 lost or out of order").arg(i)));
    }

    page.BtnMemoClearClick();
    QCOMPARE(page.keptLines(), 0);
    page.LogLine(QStringLiteral("after clear"), LogColor::Blue);
    page.BtnMemoSaveClick();
    QCOMPARE(readRtf(readFile(page.filePath())),
             (QList<LogEntry> { { u"after clear"_qs, *logRgb(LogColor::Blue) } }));
}

// Lines leaving the top must not make the view measure every line: that gives each line a layout object,
// some 2.5 MB for a full view, kept until the lines leave. It happened when the line a removal's cursor
// landed on had the number the view had taken for its widest line.
void TestCommLog::leavingLinesLayNothingOut()
{
#ifndef __GLIBC__
    QSKIP("reads the C library's heap figures");
#else
    const auto heapBytes = [] { return BenchHeap::figures().inUse; };
    QTemporaryDir dir;
    CommLogPage page(dir.path());
    for (int i = 0; i < CommLogPage::ViewLines; ++i)
        page.appendPlain(i == 5 ? QString(300, u'W') : u"a"_qs);
    page.entries();
    // The first batch lands the removal on the wide line, the second on the narrow one that now has its
    // number.
    for (int batch = 0; batch < 3; ++batch) {
        const qint64 before = heapBytes();
        for (int i = 0; i < 5; ++i)
            page.appendPlain(u"b"_qs);
        // Called before the second heap figure, so that the five new lines and the five removals
        // fall inside the measured span.
        QCOMPARE(page.entries().size(), CommLogPage::ViewLines);
        const qint64 grown = heapBytes() - before;
        // The limit is about a fifth of what laying out a full view costs, and far above what five
        // one-letter lines need.
        if (grown > 512 * 1024)
            QFAIL(qPrintable(QStringLiteral("batch %1 grew the heap by %2 kB").arg(batch).arg(grown / 1024)));
    }
#endif
}

// Beyond its bound the oldest half gives way, counted; a full disk or a folder it cannot write to drops
// lines with the system's reason instead of failing the log.
void TestCommLog::spillBoundAndTrouble()
{
    QTemporaryDir dir;
    const auto batch = [](int from, int count) {
        QList<LogEntry> lines;
        // Padding to four digits keeps the texts at 16 bytes of UTF-8: 5 for the word and its
        // space, 4 digits, another space and 6 for 中文. The colours cycle through three.
        for (int i = from; i < from + count; ++i)
            lines.append({ u"line %1 中文"_qs.arg(i, 4, 10, QChar(u'0')), LogRgb { 1, 2, quint8(i % 3) } });
        return lines;
    };
    const auto kept = [](const LogSpill &spill) {
        QList<LogEntry> lines;
        const bool read = spill.read([&lines](const LogEntry &line) { lines.append(line); });
        return read ? lines : QList<LogEntry> {};
    };
    // Each line takes 7 + 16 bytes, a batch 2300; two files of 6000 bytes.
    LogSpill spill(dir.path(), 12000);
    // Three batches are 6900 bytes, more than one file takes but below the bound of 12000, so
    // nothing may be lost yet.
    for (int b = 0; b < 3; ++b)
        spill.append(batch(b * 100, 100));
    QCOMPARE(kept(spill), batch(0, 300));
    QCOMPARE(spill.dropped(), 0);
    // Ten batches make 23000 bytes, nearly twice the bound, so old lines have to go.
    for (int b = 3; b < 10; ++b)
        spill.append(batch(b * 100, 100));
    const QList<LogEntry> lines = kept(spill);
    QCOMPARE(lines.size(), spill.lineCount());
    QCOMPARE(spill.dropped() + spill.lineCount(), 1000);
    QVERIFY(spill.dropped() > 0);
    QCOMPARE(lines, batch(int(spill.dropped()), int(spill.lineCount())));
    QCOMPARE(spill.colours().size(), 3);

#ifndef Q_OS_WIN
    // The disk full in the middle: the batch that meets it is lost and counted, what was kept stays, and
    // the lines after it are kept again.
    LogSpill full(dir.path());
    full.append(batch(0, 100));
    {
        // The first batch took 2300 bytes, so the second meets the limit after 700 of its own
        // 2300. The braces confine the limit object to this one append.
        FileSizeLimit limit(3000);
        QVERIFY(limit.isSet());
        full.append(batch(100, 100));
    }
    full.append(batch(200, 10));
    // All 100 lines of the second batch count as lost, including those that fitted below the
    // limit, and reading must not return a trace of them.
    QCOMPARE(full.dropped(), 100);
    QVERIFY(!full.lastError().isEmpty());
    QCOMPARE(kept(full), batch(0, 100) + batch(200, 10));
    QCOMPARE(full.lineCount(), 110);
#endif

    LogSpill nowhere(dir.path() + u"/missing"_qs);
    nowhere.append(batch(0, 10));
    QCOMPARE(nowhere.dropped(), 10);
    QVERIFY(!nowhere.lastError().isEmpty());
    QCOMPARE(nowhere.lineCount(), 0);
}

// Makes the application object the widgets need. The moc file is included after it because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestCommLog)
#include "tst_commlog.moc"
