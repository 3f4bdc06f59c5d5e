// Every file the program rewrites keeps its old content unless the new one was written completely:
// on a full disk (a file-size limit here), on a failed write and on a cancelled export.

#include "FileSizeLimit.h"
#include "base/AtomicFile.h"
#include "base/IniFile.h"
#include "link/RtfWriter.h"
#include "pack/DeviceListFile.h"
#include "storage/TableExporter.h"

#include <QtTest>
#include <cerrno>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

// The ways of writing a file under test; a value picks the branch in attempt.
enum class Writer { Settings, DeviceList, Log, Export };

// The outcome of one write in a form common to the writers, so one test body can judge them alike.
struct Attempt
{
    bool ok = false;
    QString error;
};

// 26 bytes long, so the full-disk test sets its limit at 26 + 16 = 42 bytes.
const QByteArray OldContent = "old content, must survive\n"_ba;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Serves as the exporter's row source: it returns rows first to first + count - 1, so rows(5, 2)
// yields those numbered 5 and 6.
std::vector<QStringList> rows(int first, int count)
{
    std::vector<QStringList> block;
    for (int i = first; i < first + count; ++i)
        block.push_back({ QString::number(i), u"2024-03-05 10:00:00"_s, u"充电"_s });
    return block;
}

// Each writer's new content is well beyond the limit the tests set.
Attempt attempt(Writer writer, TableExporter::Format format, const QString &path,
                const TableExporter::Progress &progress = {})
{
    Attempt result;
    switch (writer) {
    case Writer::Settings: {
        IniFile ini(path);
        for (int i = 0; i < 40; ++i)
            ini.writeInteger(u"CONFIG"_s, u"Key%1"_s.arg(i), i);
        result.ok = ini.save(&result.error);
        break;
    }
    case Writer::DeviceList: {
        QList<DeviceListFile::Line> lines;
        // Eight ports with eight packs each give 8 + 64 = 72 lines, far more than 42 bytes.
        for (int port = 1; port <= 8; ++port) {
            lines.append({ 0, u"COM%1"_s.arg(port) });
            for (int pack = 1; pack <= 8; ++pack)
                lines.append({ 1, u"Pack%1"_s.arg(pack) });
        }
        result.ok = DeviceListFile::save(path, lines, &result.error);
        break;
    }
    case Writer::Log: {
        QList<LogEntry> entries;
        for (int i = 0; i < 200; ++i)
            entries.append({ u"TX 01 03 00 00 00 27 %1"_s.arg(i), LogRgb { 0, 0, 255 } });
        result.ok = AtomicFile::write(path, RtfWriter::toRtf(entries), &result.error);
        break;
    }
    case Writer::Export: {
        const TableExporter::Result exported = TableExporter::write(
            format, path, { u"Recordid"_s, u"Date_Time"_s, u"State"_s }, 3000, rows, progress);
        result.ok = exported.ok;
        // A cancelled export is given a fixed text, so a test can tell it from a failed write.
        result.error = exported.cancelled ? u"cancelled"_s : exported.error;
        break;
    }
    }
    return result;
}

QStringList entries(const QTemporaryDir &dir)
{
    // Hidden files are listed as well, so a temporary file left behind under a dotted name is
    // noticed.
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class tst_AtomicFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void cancelledExportKeepsOldFile_data();
    void cancelledExportKeepsOldFile();
};

void tst_AtomicFile::fullDiskKeepsOldFile_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<TableExporter::Format>("format");
    // The format matters to the export alone; the other rows carry Txt just to fill the column.
    QTest::newRow("settings file") << Writer::Settings << TableExporter::Format::Txt;
    QTest::newRow("device list") << Writer::DeviceList << TableExporter::Format::Txt;
    QTest::newRow("log") << Writer::Log << TableExporter::Format::Txt;
    for (TableExporter::Format format : TableExporter::formats())
        QTest::addRow("export %s", qPrintable(TableExporter::extension(format))) << Writer::Export << format;
}

void tst_AtomicFile::fullDiskKeepsOldFile()
{
    QFETCH(Writer, writer);
    QFETCH(TableExporter::Format, format);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"target"_s);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(OldContent) == OldContent.size());
    }
    // Owner read and write plus group read, without access for others, differs from the usual mode
    // of a new file. A replacement that did not take over the old mode would show.
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path, permissions));

    Attempt full;
    {
        // Room for a little more than the old file: the new one starts, then meets the limit.
        const FileSizeLimit limit(OldContent.size() + 16);
        QVERIFY(limit.isSet());
        // The limit ends with this block, so the checks below and their output are not held back
        // by it.
        full = attempt(writer, format, path);
    }
    QVERIFY(!full.ok);
    // An Xlsx export need not report the system's own error text, so for it the test asks just for
    // some message.
    if (format != TableExporter::Format::Xlsx || writer != Writer::Export)
        QCOMPARE(full.error, QString::fromLocal8Bit(std::strerror(EFBIG)));
    QVERIFY(!full.error.isEmpty());
    QCOMPARE(readAll(path), OldContent);
    // The target must be the sole entry: a failed write may not leave its partial file in the
    // folder.
    QCOMPARE(entries(dir), QStringList { u"target"_s });

    // With room the same writer replaces the file as a whole, under the old file's permissions.
    const Attempt roomy = attempt(writer, format, path);
    QVERIFY2(roomy.ok, qPrintable(roomy.error));
    // The new file is larger than the 42 bytes allowed before, which proves that the first attempt
    // really had to meet the limit.
    QCOMPARE_GT(readAll(path).size(), OldContent.size() + 16);
    QCOMPARE(entries(dir), QStringList { u"target"_s });
    // Qt also reports what the current user may do; those flags are masked out because the mode
    // set above does not name them.
    QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), permissions);
}

void tst_AtomicFile::cancelledExportKeepsOldFile_data()
{
    QTest::addColumn<TableExporter::Format>("format");
    for (TableExporter::Format format : TableExporter::formats())
        QTest::newRow(qPrintable(TableExporter::extension(format))) << format;
}

void tst_AtomicFile::cancelledExportKeepsOldFile()
{
    QFETCH(TableExporter::Format, format);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"target"_s);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(OldContent) == OldContent.size());
    }
    // Cancelled after some blocks have gone out.
    const Attempt cancelled = attempt(Writer::Export, format, path, [](qint64 done, qint64) {
        // Returning false cancels, here once four blocks are done. The 3000 rows must reach that
        // point, so BlockRows can be 750 at most.
        return done < 4 * TableExporter::BlockRows;
    });
    QVERIFY(!cancelled.ok);
    QCOMPARE(cancelled.error, u"cancelled"_s);
    QCOMPARE(readAll(path), OldContent);
    QCOMPARE(entries(dir), QStringList { u"target"_s });
}

// Runs with a core application, so no display is needed.
QTEST_GUILESS_MAIN(tst_AtomicFile)
#include "tst_atomicfile.moc"
