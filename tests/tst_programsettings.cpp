/*
 * Checks how program settings travel between an INI file and the ProgramSettings structure, and
 * how the file's place follows from the executable's path. Loading tests feed text to an in-memory
 * IniFile and compare the result with expected fields or with a default-constructed object, since
 * unusable numbers must read as defaults. Saving tests go the other way: ProgramSettings::save
 * fills an IniFile, whose own save then writes the disk file, and a second load must give an equal
 * object. Key order and unrelated lines are part of what is checked.
 */
#include "base/AppPaths.h"
#include "base/IniFile.h"
#include "settings/ProgramSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

using namespace Qt::StringLiterals;

// Needed for a TimingSettings column in the test data, as addColumn and QFETCH work through the
// meta-type system.
Q_DECLARE_METATYPE(TimingSettings)

char *toString(const TimingSettings &t)
{
    // QCOMPARE finds this overload by the argument's type and prints all four values when a
    // comparison fails. QTest::toString returns a heap copy that QCOMPARE frees.
    return QTest::toString(QString::asprintf("{ %d, %d, %d, %d }", t.pollCycle, t.initTimeout,
                                             t.stateQueryTimeout, t.setParametersTimeout));
}

namespace {

// The object has no path, so tests that use it touch no disk file; they look at the result through
// content or the read methods.
IniFile fromBytes(const QByteArray &bytes)
{
    IniFile ini;
    ini.setContent(bytes);
    return ini;
}

// The order in which save writes the keys to an empty CONFIG section. The first two are read as
// text and the rest as numbers, which the data function below relies on when it skips two. The
// spellings are those of the file and must stay.
const QStringList ConfigOrder = { u"VERISON"_s,
                                  u"DATAREADSET"_s,
                                  u"State_Query_Cycle"_s,
                                  u"InitializationTimeout"_s,
                                  u"StateQueryTimeout"_s,
                                  u"SetParametersTimeout"_s,
                                  u"CELLJZ"_s,
                                  u"CELLPC"_s,
                                  u"TEMPJZ"_s,
                                  u"TEMPPC"_s,
                                  u"ISJZ"_s,
                                  u"ISBOOT"_s };
// The keys save writes in any case. ExtraPorts and Page join them only under conditions tested
// further down.
const QStringList MonitorOrder = { u"COM"_s, u"BAUTE"_s, u"PACKID"_s };

} // namespace

// The class has no members, so the tests share no state and can run singly or in any order.
class TestProgramSettings : public QObject
{
    Q_OBJECT

private slots:
    void firstStartDefaults();
    void numbersThatAreNotWholeReadAsDefault_data();
    void numbersThatAreNotWholeReadAsDefault();
    void timingsOutsideThePageRangesReadAsDefault_data();
    void timingsOutsideThePageRangesReadAsDefault();
    void loadReadsEveryKey();
    void saveWritesEveryKeyInOrder();
    void saveKeepsPasswordAndForeignLines();
    void extraPortsWrittenBackOnlyWhenPresent();
    void baseOf_data();
    void baseOf();
    void programIniFollowsTheExecutable();
};

void TestProgramSettings::firstStartDefaults()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A path without a file gives an IniFile without keys, so every field comes from its default.
    const ProgramSettings s = ProgramSettings::load(IniFile(dir.filePath(u"Missing.INI"_s)));
    QCOMPARE(s.languageName, u"China"_s);
    // The read mode is kept as text although it looks like a number, and so are the baud rate and
    // the pack number.
    QCOMPARE(s.readMode, u"3"_s);
    QCOMPARE(s.timing.pollCycle, 2000);
    QCOMPARE(s.timing.initTimeout, 500);
    // 5 ms would time out every exchange of a fresh installation.
    QCOMPARE(s.timing.stateQueryTimeout, 500);
    QCOMPARE(s.timing.setParametersTimeout, 500);
    QCOMPARE(s.cellReference, 3200);
    QCOMPARE(s.cellTolerance, 10);
    QCOMPARE(s.tempReference, 17);
    QCOMPARE(s.tempTolerance, 1);
    QCOMPARE(s.referenceCheck, false);
    QCOMPARE(s.searchAtStart, false);
    QCOMPARE(s.port, u"COM1"_s);
    QCOMPARE(s.baudRate, u"9600"_s);
    QCOMPARE(s.packId, u"1"_s);
    QVERIFY(s.extraPorts.isEmpty());
    QVERIFY(!s.extraPortsPresent);
    // Loading nothing must equal a default-constructed object, because later tests take that
    // object as their expected value.
    QCOMPARE(s, ProgramSettings());
}

void TestProgramSettings::numbersThatAreNotWholeReadAsDefault_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // "12.5" must not become 12. "1500ms" starts with digits that would make a valid cycle, so
    // reading only the leading number would go unnoticed without this row.
    const QStringList bad = { u"abc"_s, u"12.5"_s, u""_s, u"1500ms"_s };
    // Skips VERISON and DATAREADSET, for which any text is a value. The other ten keys with four
    // values each make 40 rows.
    for (const QString &key : ConfigOrder.mid(2)) {
        for (const QString &value : bad)
            QTest::addRow("%s=%s", qPrintable(key), qPrintable(value)) << key << value;
    }
}

void TestProgramSettings::numbersThatAreNotWholeReadAsDefault()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    // The tested key is alone in the file, so the whole object must equal the defaults.
    const ProgramSettings s
        = ProgramSettings::load(fromBytes((u"[CONFIG]\n"_s + key + u'=' + value + u'\n').toUtf8()));
    QCOMPARE(s, ProgramSettings());
}

void TestProgramSettings::timingsOutsideThePageRangesReadAsDefault_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<TimingSettings>("expected");

    using T = TimingSettings;
    // The defaults are a cycle of 2000 and three time-outs of 500, as firstStartDefaults checks.
    // Rows that set no cycle are measured against this 2000.
    const T d;
    // Starts from the defaults and overwrites only the members that should survive loading, named
    // by pointers to members. An empty list means that every value in the row is refused.
    const auto row
        = [&d](const char *name, const QString &lines, std::initializer_list<std::pair<int T::*, int>> kept) {
              T expected = d;
              for (const auto &[member, value] : kept)
                  expected.*member = value;
              QTest::newRow(name) << lines << expected;
          };

    // The cycle's only bound is its minimum.
    row("cycle negative", u"State_Query_Cycle=-5"_s, {});
    row("cycle zero", u"State_Query_Cycle=0"_s, {});
    // With the next row this fixes the minimum as inclusive: 1499 is replaced by 2000 and 1500
    // stays.
    row("cycle just below", u"State_Query_Cycle=1499"_s, {});
    row("cycle at the minimum", u"State_Query_Cycle=1500"_s, { { &T::pollCycle, 1500 } });
    row("cycle at int max", u"State_Query_Cycle=2147483647"_s,
        { { &T::pollCycle, std::numeric_limits<int>::max() } });

    // The search waits per address: no upper bound.
    row("init zero", u"InitializationTimeout=0"_s, {});
    row("init just below", u"InitializationTimeout=399"_s, {});
    // The lower bound of 400 is the same for all three time-outs.
    row("init at the minimum", u"InitializationTimeout=400"_s, { { &T::initTimeout, 400 } });
    row("init above the cycle", u"InitializationTimeout=9000"_s, { { &T::initTimeout, 9000 } });

    // Reads and writes must end within the cycle.
    row("query zero", u"StateQueryTimeout=0"_s, {});
    row("query just below", u"StateQueryTimeout=399"_s, {});
    row("query at the minimum", u"StateQueryTimeout=400"_s, { { &T::stateQueryTimeout, 400 } });
    // A time-out may fill the whole cycle: 2000 against the default 2000 stays, 2001 in the next
    // row falls back to 500.
    row("query equal to the cycle", u"StateQueryTimeout=2000"_s, { { &T::stateQueryTimeout, 2000 } });
    row("query above the cycle", u"StateQueryTimeout=2001"_s, {});
    // The bound is the cycle from the file: 2500 would be too long for the default 2000 but fits
    // into 3000.
    row("query within a longer cycle", u"State_Query_Cycle=3000\nStateQueryTimeout=2500"_s,
        { { &T::pollCycle, 3000 }, { &T::stateQueryTimeout, 2500 } });
    // The reverse case: 1800 fits the default 2000 but not the 1600 read here. Only the time-out
    // falls back, and the cycle is kept.
    row("query above a shorter cycle", u"State_Query_Cycle=1600\nStateQueryTimeout=1800"_s,
        { { &T::pollCycle, 1600 } });
    // A refused cycle is replaced first, and the time-out is measured against the default.
    row("query with a refused cycle", u"State_Query_Cycle=1000\nStateQueryTimeout=1800"_s,
        { { &T::stateQueryTimeout, 1800 } });

    row("set negative", u"SetParametersTimeout=-500"_s, {});
    row("set just below", u"SetParametersTimeout=399"_s, {});
    row("set at the minimum", u"SetParametersTimeout=400"_s, { { &T::setParametersTimeout, 400 } });
    row("set equal to the cycle", u"SetParametersTimeout=2000"_s, { { &T::setParametersTimeout, 2000 } });
    row("set above the cycle", u"SetParametersTimeout=2001"_s, {});
    // One above the cycle in the file, though well below the default cycle.
    row("set above a shorter cycle", u"State_Query_Cycle=1600\nSetParametersTimeout=1601"_s,
        { { &T::pollCycle, 1600 } });

    row("every key refused",
        u"State_Query_Cycle=1\nInitializationTimeout=2\nStateQueryTimeout=3\nSetParametersTimeout=4"_s, {});
    // The query time-out of 1500 equals the smallest cycle, so it sits at its upper bound while
    // the others are at their minimum.
    row("every key at its bound",
        u"State_Query_Cycle=1500\nInitializationTimeout=400\nStateQueryTimeout=1500\nSetParametersTimeout=400"_s,
        { { &T::pollCycle, 1500 },
          { &T::initTimeout, 400 },
          { &T::stateQueryTimeout, 1500 },
          { &T::setParametersTimeout, 400 } });
}

void TestProgramSettings::timingsOutsideThePageRangesReadAsDefault()
{
    QFETCH(QString, lines);
    QFETCH(TimingSettings, expected);
    // The tested lines stand between two valid keys, so a refused timing that stopped or disturbed
    // the reading would show in one of them.
    const IniFile ini = fromBytes((u"[CONFIG]\nCELLJZ=3300\n"_s + lines + u"\nTEMPJZ=25\n"_s).toUtf8());
    const ProgramSettings s = ProgramSettings::load(ini);
    QCOMPARE(s.timing, expected);
    // Only the timings are affected.
    QCOMPARE(s.cellReference, 3300);
    QCOMPARE(s.tempReference, 25);
}

void TestProgramSettings::loadReadsEveryKey()
{
    // Each value differs from its default, so a key that is not read cannot pass by chance.
    const IniFile ini
        = fromBytes("[CONFIG]\n"
                    "VERISON=English\nDATAREADSET=4\nState_Query_Cycle=3000\n"
                    "InitializationTimeout=800\nStateQueryTimeout=700\nSetParametersTimeout=600\n"
                    "CELLJZ=3300\nCELLPC=20\nTEMPJZ=25\nTEMPPC=3\nISJZ=1\nISBOOT=7\n"
                    "[MONITOR]\nCOM=/dev/ttyUSB0\nBAUTE=19200\nPACKID=5\n"
                    "ExtraPorts= /tmp/pack-a , ,/tmp/pack-b\n");
    const ProgramSettings s = ProgramSettings::load(ini);
    QCOMPARE(s.languageName, u"English"_s);
    QCOMPARE(s.readMode, u"4"_s);
    QCOMPARE(s.timing, (TimingSettings { 3000, 800, 700, 600 }));
    QCOMPARE(s.cellReference, 3300);
    QCOMPARE(s.cellTolerance, 20);
    QCOMPARE(s.tempReference, 25);
    QCOMPARE(s.tempTolerance, 3);
    QCOMPARE(s.referenceCheck, true);
    // The file says 7: a number other than 1 also switches the search on.
    QCOMPARE(s.searchAtStart, true);
    QCOMPARE(s.port, u"/dev/ttyUSB0"_s);
    QCOMPARE(s.baudRate, u"19200"_s);
    QCOMPARE(s.packId, u"5"_s);
    // The list is split at commas, each part is trimmed and the blank part in the middle is
    // dropped.
    QCOMPARE(s.extraPorts, (QStringList { u"/tmp/pack-a"_s, u"/tmp/pack-b"_s }));
    QVERIFY(s.extraPortsPresent);
}

void TestProgramSettings::saveWritesEveryKeyInOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Tool.INI"_s);
    ProgramSettings s;
    s.languageName = u"English"_s;
    // These must lie within the bounds load enforces, with time-outs from 400 up to the cycle of
    // 1500. Otherwise loading would replace them and the comparison at the end would fail.
    s.timing = { 1500, 400, 450, 420 };
    s.referenceCheck = true;
    s.port = u"ttyUSB0"_s;

    IniFile ini(path);
    // Changes only the IniFile in memory; the file is written by ini.save() on the next line.
    s.save(ini);
    QVERIFY(ini.save());

    // A new object reads the file from disk, so the checks do not see what is merely in memory.
    const IniFile written(path);
    // No FOLDERS or OVERVIEW section appears while there is nothing to put into it.
    QCOMPARE(written.sections(), (QStringList { u"CONFIG"_s, u"MONITOR"_s }));
    QCOMPARE(written.keys(u"CONFIG"_s), ConfigOrder);
    QCOMPARE(written.keys(u"MONITOR"_s), MonitorOrder);
    QCOMPARE(written.readString(u"CONFIG"_s, u"ISJZ"_s), u"1"_s);
    QCOMPARE(written.readString(u"CONFIG"_s, u"ISBOOT"_s), u"0"_s);
    QCOMPARE(ProgramSettings::load(written), s);

    // Where the technician was: written once known, read back whole.
    s.lastPage = 3;
    s.lastFolders[u"Export"_s] = u"/home/tech/reports"_s;
    s.lastFolders[u"Profile"_s] = u"C:/Profiles/16S"_s;
    s.overviewHiddenColumns = QList { 2, 17 };
    // Opens the file written above, so the new keys are added to existing sections instead of
    // starting from nothing.
    IniFile more(path);
    s.save(more);
    QVERIFY(more.save());
    const IniFile rewritten(path);
    // Page lands after the keys that were already there.
    QCOMPARE(rewritten.keys(u"MONITOR"_s), MonitorOrder + QStringList { u"Page"_s });
    QCOMPARE(rewritten.keys(u"FOLDERS"_s), (QStringList { u"Export"_s, u"Profile"_s }));
    QCOMPARE(rewritten.readString(u"OVERVIEW"_s, u"HiddenColumns"_s), u"2,17"_s);
    QCOMPARE(ProgramSettings::load(rewritten), s);
}

void TestProgramSettings::saveKeepsPasswordAndForeignLines()
{
    // ISBOOT stands before VERISON, against the order of ConfigOrder, so that sorting or rewriting
    // the section would show. The password value holds further equals signs, which must survive as
    // part of the value.
    const QByteArray before = "; kept comment\n"
                              "[CONFIG]\n"
                              "ISBOOT=1\n"
                              "Password=pbkdf2-sha256$100000$c2FsdA==$aGFzaA==\n"
                              "VERISON=China\n"
                              "Unknown=kept\n";
    IniFile ini = fromBytes(before);
    ProgramSettings s = ProgramSettings::load(ini);
    // Makes sure the load took its values from this text, as the default is false.
    QVERIFY(s.searchAtStart);
    s.languageName = u"English"_s;
    s.save(ini);

    const QByteArray after = ini.content();
    QVERIFY(
        after.startsWith("; kept comment\n[CONFIG]\nISBOOT=1\n"
                         "Password=pbkdf2-sha256$100000$c2FsdA==$aGFzaA==\nVERISON=English\nUnknown=kept\n"));
    const IniFile reread = fromBytes(after);
    // Keys already in the file keep their places. The loop adds the ten missing ones in
    // ConfigOrder, which makes 14 in all.
    QStringList expectedKeys = { u"ISBOOT"_s, u"Password"_s, u"VERISON"_s, u"Unknown"_s };
    for (const QString &key : ConfigOrder) {
        if (!expectedKeys.contains(key))
            expectedKeys.append(key);
    }
    QCOMPARE(reread.keys(u"CONFIG"_s), expectedKeys);
    QCOMPARE(ProgramSettings::load(reread), s);
}

void TestProgramSettings::extraPortsWrittenBackOnlyWhenPresent()
{
    IniFile without = fromBytes("[MONITOR]\nCOM=COM1\n");
    // Loading and saving straight away must not bring in a key the file did not have.
    ProgramSettings::load(without).save(without);
    QVERIFY(!without.hasKey(u"MONITOR"_s, u"ExtraPorts"_s));

    IniFile with = fromBytes("[MONITOR]\nExtraPorts=/tmp/a\nCOM=COM1\n");
    // The loaded object remembers that the key was present, so the extended list is written back.
    ProgramSettings s = ProgramSettings::load(with);
    s.extraPorts.append(u"/tmp/b"_s);
    s.save(with);
    QCOMPARE(with.readString(u"MONITOR"_s, u"ExtraPorts"_s), u"/tmp/a,/tmp/b"_s);
    // ExtraPorts and COM stay where they were; BAUTE and PACKID were missing and follow at the
    // end.
    QCOMPARE(with.keys(u"MONITOR"_s), (QStringList { u"ExtraPorts"_s, u"COM"_s, u"BAUTE"_s, u"PACKID"_s }));
}

void TestProgramSettings::baseOf_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("base");

    // Absolute on either system: "/opt/..." here, "C:/opt/..." on Windows.
    const auto row
        = [](const char *name, const QString &executable, const QString &dir, const QString &base) {
              // The root path ends in a slash, so the leading one of each sample is cut:
              // "/opt/cv/" becomes "C:/" plus "opt/cv/" on Windows.
              const QString root = QDir::rootPath();
              QTest::newRow(name) << root + executable.mid(1) << root + dir.mid(1) << root + base.mid(1);
          };
    row("usual name", u"/opt/cv/CELLVANE.exe"_s, u"/opt/cv/"_s, u"/opt/cv/CELLVANE"_s);
    row("renamed copy", u"/opt/cv/Other.exe"_s, u"/opt/cv/"_s, u"/opt/cv/Other"_s);
    row("no extension", u"/opt/cv/cellvane"_s, u"/opt/cv/"_s, u"/opt/cv/cellvane"_s);
    // A search for the last dot in the whole path would cut this to "/opt/cv"; only the file name
    // may be searched.
    row("dot in the folder only", u"/opt/cv.d/tool"_s, u"/opt/cv.d/"_s, u"/opt/cv.d/tool"_s);
    row("last dot counts", u"/opt/cv/tool.v2.bin"_s, u"/opt/cv/"_s, u"/opt/cv/tool.v2"_s);
    // The folder keeps its closing slash, so a file name can be appended directly, even at the
    // root.
    row("root folder", u"/tool.exe"_s, u"/"_s, u"/tool"_s);
}

void TestProgramSettings::baseOf()
{
    QFETCH(QString, executable);
    QFETCH(QString, dir);
    QFETCH(QString, base);
    QCOMPARE(AppPaths::dirOf(executable), dir);
    QCOMPARE(AppPaths::baseOf(executable), base);
}

void TestProgramSettings::programIniFollowsTheExecutable()
{
    // applicationDirPath comes without a closing slash, while programDir is expected to have one.
    const QString dir = QCoreApplication::applicationDirPath() + u'/';
    QCOMPARE(AppPaths::programDir(), dir);
    // The name is that of this test's executable, so renaming the build target means changing this
    // line. The extension is in capitals, which counts on file systems that tell case apart.
    QCOMPARE(AppPaths::programIni(), dir + u"tst_programsettings.INI"_s);
}

QTEST_GUILESS_MAIN(TestProgramSettings)
#include "tst_programsettings.moc"
