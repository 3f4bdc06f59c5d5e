// RTF documents read back by an independent reader (unrtf from the distribution), the way a word
// processor would take them: the exported table with every header and row, and the saved log.

#include "TestFiles.h"
#include "link/RtfWriter.h"
#include "storage/TableExporter.h"
#include "storage/TableLayout.h"
#include "ui/commlog/CommLogPage.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The document as HTML from unrtf; empty when it cannot be run.
QString unrtfHtml(const QString &path)
{
    QProcess unrtf;
    unrtf.start(u"unrtf"_s, { u"--html"_s, path });
    if (!unrtf.waitForFinished(60000) || unrtf.exitCode() != 0)
        return {};
    return QString::fromUtf8(unrtf.readAllStandardOutput());
}

QString decodeEntities(QString text)
{
    static const QRegularExpression numeric(u"&#(\\d+);"_s);
    QString out;
    qsizetype last = 0;
    for (const auto &m : numeric.globalMatch(text)) {
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += QChar(char16_t(m.captured(1).toUInt()));
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out.replace(u"&lt;"_s, u"<"_s)
        .replace(u"&gt;"_s, u">"_s)
        .replace(u"&quot;"_s, u"\""_s)
        .replace(u"&amp;"_s, u"&"_s);
}

// The table rows of unrtf's HTML as cell texts. unrtf opens a cell (and a row) only at the first plain
// character it writes, so text it puts before a <td> belongs to that cell.
QList<QStringList> htmlTableRows(const QString &html)
{
    static const QRegularExpression token(u"<(/?)(\\w+)[^>]*>|([^<]+)"_s);
    QList<QStringList> rows;
    QStringList row;
    QString pending;
    QString cell;
    bool inCell = false;
    const qsizetype body = html.indexOf(u"<body>"_s);
    for (const auto &m : token.globalMatch(html, body < 0 ? 0 : body)) {
        if (m.hasCaptured(3)) {
            (inCell ? cell : pending) += decodeEntities(m.captured(3).remove(u'\n'));
            continue;
        }
        const QString tag = m.captured(2).toLower();
        const bool closing = !m.captured(1).isEmpty();
        if (tag == u"td" && !closing) {
            inCell = true;
            cell = pending;
            pending.clear();
        } else if (tag == u"td") {
            row << cell;
            cell.clear();
            inCell = false;
        } else if (tag == u"tr" && closing) {
            rows << row;
            row.clear();
        }
    }
    return rows;
}

// The paragraphs of unrtf's HTML as plain lines.
QStringList htmlLines(const QString &html)
{
    static const QRegularExpression tag(u"<[^>]*>"_s);
    const qsizetype body = html.indexOf(u"<body>"_s) + 6;
    const qsizetype end = html.lastIndexOf(u"</body>"_s);
    QString text = html.mid(body, end - body);
    text.remove(u'\n').replace(u"<br>"_s, u"\n"_s).remove(tag);
    QStringList lines = decodeEntities(text).split(u'\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// \paperw and the right edge of the widest row, in twips.
std::pair<int, int> pageAndTableWidth(const QByteArray &rtf)
{
    static const QRegularExpression paper(u"\\\\paperw(\\d+)"_s);
    static const QRegularExpression margins(u"\\\\margl(\\d+)\\\\margr(\\d+)"_s);
    static const QRegularExpression cellx(u"\\\\cellx(\\d+)"_s);
    const QString text = QString::fromLatin1(rtf);
    const auto page = paper.match(text);
    const auto margin = margins.match(text);
    int table = 0;
    for (const auto &m : cellx.globalMatch(text))
        table = std::max(table, m.captured(1).toInt());
    return { page.captured(1).toInt() - margin.captured(1).toInt() - margin.captured(2).toInt(), table };
}

} // namespace

class tst_RtfExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(u"unrtf"_s).isEmpty(),
                 "unrtf is missing: scripts/setup.sh installs it");
    }

    void tableReadsBack_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("header only") << 0;
        QTest::newRow("fewer rows than the sample") << 3;
        // The first block sizes the columns, the rest are streamed.
        QTest::newRow("rows beyond the sample") << TableExporter::BlockRows * 2 + 17;
    }

    void tableReadsBack()
    {
        QFETCH(int, rows);
        const QStringList headers = TableLayout::columnNames(TableLayout::Table::WorkTableLog);
        std::vector<QStringList> data;
        for (int r = 0; r < rows; ++r) {
            QStringList row;
            for (qsizetype c = 0; c < headers.size(); ++c)
                row << u"%1.%2"_s.arg(r).arg(c);
            row[0] = u"/dev/ttyUSB0_%1"_s.arg(r % 16 + 1);
            row[1] = u"2024-05-01 13:%1:10"_s.arg(r % 60, 2, 10, QLatin1Char('0'));
            // Chinese at the start, in the middle and alone; characters RTF must escape; an empty cell.
            row[2] = r % 2 ? u"充电"_s : u"放电中"_s;
            row[3] = u"x充y"_s;
            row[4] = u"a{b}\\c <&>"_s;
            row[5] = QString();
            data.push_back(row);
        }

        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.rtf"_s);
        const TableExporter::Result result = TableExporter::write(
            TableExporter::Format::Rtf, path, headers, rows, [&](int first, int count) {
                return std::vector<QStringList>(data.begin() + first, data.begin() + first + count);
            });
        QVERIFY2(result.ok, qPrintable(result.error));

        const QList<QStringList> read = htmlTableRows(unrtfHtml(path));
        QCOMPARE(read.size(), rows + 1);
        QCOMPARE(read.first(), headers);
        for (int r = 0; r < rows; ++r) {
            if (read.at(r + 1) != data.at(r))
                QFAIL(qPrintable(u"row %1 reads back as %2"_s.arg(r).arg(read.at(r + 1).join(u'|'))));
        }
        // A table wider than the page is squeezed to a few characters per line.
        const auto [page, table] = pageAndTableWidth(readAll(path));
        QVERIFY2(table > 0 && table <= page, qPrintable(u"table %1 twips, page %2"_s.arg(table).arg(page)));
    }

    void columnsFitTheirTexts()
    {
        // At 8 pt a narrow character takes under 100 twips, a wide one under 200.
        const QStringList headers { u"SOC"_s, u"Date_Time"_s, u"Status"_s };
        const std::vector<QStringList> sample { { u"100"_s, u"2024-05-01 13:45:10"_s, u"预充保护状态"_s },
                                                { u"7"_s, u""_s, u"x"_s } };
        const QList<int> widths = RtfWriter::columnWidths(headers, sample);
        QCOMPARE(widths.size(), 3);
        QVERIFY(widths[0] >= 3 * 100);
        QVERIFY(widths[1] >= 19 * 100);
        QVERIFY(widths[2] >= 6 * 200);
        // A very long text wraps instead of widening the page without end.
        const QList<int> capped = RtfWriter::columnWidths({ u"A"_s }, { { QString(500, u'x') } });
        QVERIFY(capped[0] < 500 * 100 / 4);
    }

    void savedLogReadsBack()
    {
        QTemporaryDir dir;
        CommLogPage page(dir.path());
        const QStringList lines { u"COM3 Send : 01 03 00 00 00 27 05 D0"_s, u"时间值：1A2B--0C3D"_s,
                                  u"分析结果：2024-5-1 8:0:0 ok"_s, u"{braces} \\back"_s };
        page.LogLine(lines[0], LogColor::Blue);
        page.appendPlain(lines[1]);
        page.appendPlain(lines[2]);
        page.LogLine(lines[3], LogColor::Red);
        page.BtnMemoSaveClick();
        QCOMPARE(htmlLines(unrtfHtml(page.filePath())), lines);
    }
};

QTEST_MAIN(tst_RtfExport)
#include "tst_rtfexport.moc"
