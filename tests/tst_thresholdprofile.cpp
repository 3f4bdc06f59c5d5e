// Threshold profiles on their own: taken from a pack's read reply, written as text, read back, compared.

#include "TestFiles.h"
#include "link/ModbusFrame.h"
#include "params/ThresholdProfile.h"
#include "sim/SimPack.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A parameter read of a simulated pack, as the page's read receives it.
ThresholdProfile readOf(SimPack &pack)
{
    // The frame is built for the pack's own address, so the simulated pack takes it as meant for
    // itself.
    const auto reply = pack.handle(ModbusFrame::readRequest(
        quint8(pack.address()), RegisterMap::ParameterReadStart, RegisterMap::ParameterReadCount));
    // The reply is judged against this request, so start, count and address must repeat those of
    // the frame sent above. The expected length is worked out from the same count.
    const PendingRequest request { ModbusFrame::ReadHolding, RegisterMap::ParameterReadStart,
                                   RegisterMap::ParameterReadCount, quint8(pack.address()),
                                   RegisterMap::readReplyLength(RegisterMap::ParameterReadCount) };
    // A pack that gives no reply leaves the optional empty. An empty array is passed on then, so a
    // test fails on its own checks and not on reading an empty optional.
    return ThresholdProfile::fromReadReply(reply.value_or(QByteArray()), request);
}

const QString Minimal = u"[Profile]\nModel=M\n\n[CellOvervoltage]\nWarning = 3.600 V\n"_s;

} // namespace

// A slot ending in _data fills the rows for the slot of the same name, which then runs once for
// each row.
class tst_ThresholdProfile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fromReadAndRoundTrip()
    {
        SimPack pack(4);
        // The register holds the temperature plus 50, which keeps it positive: 45 - 50 = -5.
        pack.setReg(90, 45); // charge low-temperature warning of -5 C
        // Pack voltages are kept in hundredths of a volt: 4321 / 100 = 43.21.
        pack.setReg(65, 4321); // pack under-voltage protection 43.21 V
        const ThresholdProfile profile = readOf(pack);

        // Every threshold of the read, as the page shows it; the anti-theft pair lies outside the read.
        QCOMPARE(profile.heldFields().size(), 50);
        QVERIFY(!profile.contains(u"PE136N"));
        QCOMPARE(profile.value(u"PE141"), u"-5"_s);
        QCOMPARE(profile.value(u"PE117"), u"43.21"_s);
        // Not set by this test, so it is the simulator's own value. Cell voltages keep three
        // decimals, trailing zeros included.
        QCOMPARE(profile.value(u"PE113"), u"2.900"_s);
        // Nothing here sets the header, so these three values must have been filled in by
        // fromReadReply.
        QVERIFY(!profile.header.model.isEmpty());
        QVERIFY(!profile.header.serialNumber.isEmpty());
        QVERIFY(profile.header.time.isValid());

        const QString text = profile.toText();
        // The line break in the expected text pins Warning as the first key right under its
        // section.
        QVERIFY2(text.contains(u"[PackUndervoltage]\nWarning = "_s), qPrintable(text));
        QVERIFY2(text.contains(u"Protection = 43.21 V"_s), qPrintable(text));
        QVERIFY2(text.contains(u"SerialNumber="_s + profile.header.serialNumber), qPrintable(text));
        const ThresholdProfile::Parsed parsed = ThresholdProfile::parse(text);
        // The profile is optional and empty after a parse error. QVERIFY2 leaves the test on
        // failure, so the lines below may dereference it.
        QVERIFY2(parsed.profile, qPrintable(parsed.error.reason.en));
        // Equal profiles show that nothing was lost in reading. Equal text shows that loading a
        // file and saving it again leaves it unchanged.
        QCOMPARE(*parsed.profile, profile);
        QCOMPARE(parsed.profile->toText(), text);
        QVERIFY(profile.differencesFrom(*parsed.profile).isEmpty());
    }

    void readableVariants()
    {
        // Blanks, comments, another case, no unit or the other temperature sign, CRLF, a header in quotes.
        const ThresholdProfile::Parsed parsed = ThresholdProfile::parse(
            u"\uFEFF; by hand\r\n[profile]\r\nSerialNumber=\" SN 7 \"\r\n[chargehightemperature]\r\n"
            "  warning=48   ; a comment\r\nProtection = 53 ℃\r\n[Balancing]\r\nStartDifference = 25 mV\r\n"
            "StartVoltage = 3.45000 V\r\n"_s); // zeros past the kept decimals lose nothing
        QVERIFY2(parsed.profile, qPrintable(parsed.error.reason.en));
        // The blanks inside the quotes belong to the value and must not be trimmed away.
        QCOMPARE(parsed.profile->header.serialNumber, u" SN 7 "_s);
        // The order is not that of the file: StartDifference (PE109) is written before
        // StartVoltage (PE108), yet PE108 comes first.
        QCOMPARE(parsed.profile->heldFields(),
                 (QStringList { u"PE144"_s, u"PE145"_s, u"PE108"_s, u"PE109"_s }));
        // A group counts as held when only some of its fields are given. PE146 of PC8 and PE110 of
        // PC11 are absent here.
        QCOMPARE(parsed.profile->heldGroups(), (QStringList { u"PC8"_s, u"PC11"_s }));
        QCOMPARE(parsed.profile->value(u"PE145"), u"53"_s);
        // A header that needs quotes keeps them through a round trip.
        QCOMPARE(ThresholdProfile::parse(parsed.profile->toText()).profile->header.serialNumber, u" SN 7 "_s);
        // Counts carried an "o" for a unit in files of earlier versions; they are written without one now.
        const ThresholdProfile::Parsed counted
            = ThresholdProfile::parse(u"[profile]\n[ChargeOvercurrent]\nCount = 3 o\n"_s);
        QVERIFY2(counted.profile, qPrintable(counted.error.reason.en));
        QCOMPARE(counted.profile->value(u"PE132"), u"3"_s);
        // The count is followed by blanks and a comment, with no unit between them.
        QVERIFY(counted.profile->toText().contains(u"Count = 3   ;"_s));
    }

    // Each row gives a text, the line to be blamed (counted from 1, or 0 when no single line is at
    // fault) and a fragment of the English reason.
    void malformedNamesTheLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no equals") << Minimal + u"Release 3.4 V\n"_s << 6 << u"no \"=\""_s;
        QTest::newRow("unknown section") << Minimal + u"[Cells]\n"_s << 6 << u"unknown section [Cells]"_s;
        QTest::newRow("open section") << Minimal + u"[Heater\n"_s << 6 << u"\"]\""_s;
        QTest::newRow("unknown key") << Minimal + u"Alarm = 3.5 V\n"_s << 6 << u"no key Alarm"_s;
        // A decimal comma is not read as a decimal point, and the text is not cut at the comma to
        // 3 either.
        QTest::newRow("not a number") << Minimal + u"Release = 3,4 V\n"_s << 6 << u"must be a number in V"_s;
        // Units are not converted. 3400 mV would be 3.4 V, but it is refused rather than
        // recalculated.
        QTest::newRow("wrong unit") << Minimal + u"Release = 3400 mV\n"_s << 6 << u"is in V, not in mV"_s;
        // The fourth decimal is not zero, so cutting it would change the value. Compare 3.45000 V
        // above, which is accepted because only zeros are lost.
        QTest::newRow("more decimals than kept") << Minimal + u"Release = 3.4005 V\n"_s << 6
                                                 << u"3.4005 V has more decimals than the pack keeps (3)"_s;
        QTest::newRow("fraction of a whole field") << u"[ChargeOvercurrent]\nLevel1Delay = 2.50 s\n"_s << 2
                                                   << u"2.50 s has more decimals than the pack keeps (0)"_s;
        QTest::newRow("given twice") << Minimal + u"warning = 3.5\n"_s << 6 << u"given twice"_s;
        QTest::newRow("before a section") << u"Model=M\n"_s << 1 << u"before any section"_s;
        QTest::newRow("bad time") << u"[Profile]\nTime=yesterday\n"_s << 2 << u"yyyy-MM-dd"_s;
        QTest::newRow("unknown header key") << u"[Profile]\nOwner=me\n"_s << 2 << u"unknown key Owner"_s;
        // The header is well formed and no line is wrong by itself, so the line is 0.
        QTest::newRow("no threshold") << u"[Profile]\nModel=M\n"_s << 0 << u"holds no threshold"_s;
    }
    void malformedNamesTheLine()
    {
        QFETCH(QString, text);
        const ThresholdProfile::Parsed parsed = ThresholdProfile::parse(text);
        QVERIFY(!parsed.profile);
        QTEST(parsed.error.line, "line");
        QFETCH(QString, reason);
        // Only a fragment is looked for, so the rest of the wording may change. The Chinese text
        // just has to exist.
        QVERIFY2(parsed.error.reason.en.contains(reason), qPrintable(parsed.error.reason.en));
        QVERIFY(!parsed.error.reason.zh.isEmpty());
    }

    void refusesToSaveOverTheProgramsFiles_data()
    {
        QTest::addColumn<QString>("path"); // relative to a folder holding the program's folder "prog"
        QTest::addColumn<bool>("refused");
        QTest::newRow("limits file") << u"prog/Parameters.INI"_s << true;
        // The test creates no such file, so the refusal has to come from the name, compared
        // without regard to case, and not from finding a file.
        QTest::newRow("other case, no file yet") << u"prog/comlist.ini"_s << true;
        // The path leaves the folder and comes back, so it must be resolved before its folder is
        // compared.
        QTest::newRow("settings through a detour") << u"other/../prog/CELLVANE.ini"_s << true;
#ifndef Q_OS_WIN
        // On Windows QFile::link makes a shortcut file, which cannot be walked through as a
        // folder, so the row is left out there.
        QTest::newRow("through a link to the folder") << u"link/English.INI"_s << true;
#endif
        // The last two rows show that neither the folder nor the name is enough alone: both must
        // match for a refusal.
        QTest::newRow("a profile beside them") << u"prog/pack1.ini"_s << false;
        QTest::newRow("same name elsewhere") << u"other/Parameters.INI"_s << false;
    }
    void refusesToSaveOverTheProgramsFiles()
    {
        QTemporaryDir root;
        QDir dir(root.path());
        QVERIFY(dir.mkdir(u"prog"_s) && dir.mkdir(u"other"_s));
        QVERIFY(QFile::link(dir.filePath(u"prog"_s), dir.filePath(u"link"_s)));
        QVERIFY(writeAll(dir.filePath(u"prog/Parameters.INI"_s), "[WarnCellOV]\n"));
        QFETCH(QString, path);
        // The program's folder is given with a trailing slash, so the comparison has to cope with
        // one.
        const auto refused = ThresholdProfile::refusedSavePath(dir.filePath(path), dir.filePath(u"prog/"_s));
        QTEST(refused.has_value(), "refused");
        if (refused)
            QVERIFY2(refused->en.contains(u"one of the program's own files"_s) && !refused->zh.isEmpty(),
                     qPrintable(refused->en));
    }

    // Only fields held by the profile asked are looked at, and their values are compared as
    // numbers, not as text.
    void differencesCompareNumbers()
    {
        ThresholdProfile expected;
        expected.setValue(u"PE119", u"3.6"_s);
        expected.setValue(u"PE120", u"3.650"_s);
        expected.setValue(u"PE121", u"3.400"_s);
        ThresholdProfile actual;
        actual.setValue(u"PE119", u"3.600"_s); // the same number
        actual.setValue(u"PE120", u"3.660"_s);
        actual.setValue(u"PE113", u"2.900"_s); // not in the profile: not compared
        const auto differences = expected.differencesFrom(actual);
        QCOMPARE(differences.size(), 2);
        QCOMPARE(differences.at(0).field, u"PE120"_s);
        QCOMPARE(differences.at(0).actual, u"3.660"_s);
        QCOMPARE(differences.at(1).field, u"PE121"_s); // the pack lacks it
        // A field missing on the other side counts as a difference, with an empty actual value.
        QCOMPARE(differences.at(1).actual, QString());
    }
};

// No widgets are used, so an application without a GUI is enough. The moc file is included because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_ThresholdProfile)
#include "tst_thresholdprofile.moc"
