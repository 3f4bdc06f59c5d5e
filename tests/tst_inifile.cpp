/*
 * Feeds INI text to IniFile and checks three things: what lookups return, which bytes a write
 * leaves behind, and how file encodings are decoded. Most tests work in memory through fromBytes,
 * while those about saving use a file in a temporary folder of their own. The table-driven tests
 * come in pairs: a _data slot fills the rows, and QtTest then runs its partner once per row. Each
 * test builds its own IniFile, so none depends on what another left behind.
 */
#include "base/GbkCodec.h"
#include "base/IniFile.h"
#include "tests/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Parses the bytes without touching the disk. The path is empty, so the result is for reading and
// for content(), not for save(). The encoding goes to the constructor because it has to be set
// before setContent() decodes anything.
IniFile fromBytes(const QByteArray &bytes, IniFile::Encoding encoding = IniFile::Encoding::Utf8OrLatin1)
{
    IniFile ini(QString(), encoding);
    ini.setContent(bytes);
    return ini;
}

// One write: section, key, value.
struct Write
{
    QString section;
    QString key;
    QString value;
};

} // namespace

// Lets a list of writes be a column of a test table. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Write>)

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    // QtTest pairs a test with its table by name alone: a slot gets the rows of the slot with the
    // same name plus _data. Renaming one of a pair without the other leaves the test without its
    // rows.
    void readString_data();
    void readString();
    void readInteger_data();
    void readInteger();
    void readBool_data();
    void readBool();
    void writeKeepsEveryOtherLine_data();
    void writeKeepsEveryOtherLine();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void sectionsAndKeysInFileOrder();
    void saveAndReloadFromDisk();
    void saveFailureIsReported();
    void missingFileReadsDefaults();
    void encodings_data();
    void encodings();
    void latin1FileKeepsItsBytes();
    void gbkFileRoundTrips();
};

void TestIniFile::readString_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // One text serves all rows but the last two. Dup, Empty, Quoted and Half stand below the
    // broken header and are still looked up in CONFIG, so a header without its closing bracket
    // must not end the section.
    const QByteArray file = "; comment line\n"
                            "stray=before any section\n"
                            "[CONFIG]\n"
                            "VERISON=English\n"
                            "  Spaced Key  =   spaced value   \n"
                            "this line is garbage\n"
                            "=no key\n"
                            "[broken header\n"
                            "Dup=first\n"
                            "Dup=second\n"
                            "Empty=\n"
                            "# hash comment=not a key\n"
                            "Quoted=\"  two blanks  \"\n"
                            "Half=\"open\n"
                            "Eq=a=b\n"
                            "[Other]\n"
                            "VERISON=Other\n"
                            "[config]\n"
                            "Late=from a repeated section\n"
                            "Dup=third\n";
    QTest::newRow("plain") << file << u"CONFIG"_s << u"VERISON"_s << u"English"_s;
    QTest::newRow("case-insensitive names") << file << u"config"_s << u"verison"_s << u"English"_s;
    QTest::newRow("blanks trimmed") << file << u"CONFIG"_s << u"Spaced Key"_s << u"spaced value"_s;
    // Dup has three values: first and second in [CONFIG], third in the later [config]. The
    // earliest in the file counts.
    QTest::newRow("first occurrence wins") << file << u"CONFIG"_s << u"Dup"_s << u"first"_s;
    // Section names ignore case, so [config] continues [CONFIG] although [Other] lies between
    // them.
    QTest::newRow("repeated section is read")
        << file << u"CONFIG"_s << u"Late"_s << u"from a repeated section"_s;
    // A key that is present but empty gives an empty string, not the default.
    QTest::newRow("empty value") << file << u"CONFIG"_s << u"Empty"_s << QString();
    QTest::newRow("quotes keep blanks") << file << u"CONFIG"_s << u"Quoted"_s << u"  two blanks  "_s;
    // Quotes are taken off only as a pair; a single one belongs to the value.
    QTest::newRow("one quote is text") << file << u"CONFIG"_s << u"Half"_s << u"\"open"_s;
    QTest::newRow("value holding '='") << file << u"CONFIG"_s << u"Eq"_s << u"a=b"_s;
    QTest::newRow("other section") << file << u"Other"_s << u"VERISON"_s << u"Other"_s;
    // Lines above the first header belong to no section, and an empty section name does not reach
    // them.
    QTest::newRow("key before any section") << file << QString() << u"stray"_s << u"default"_s;
    QTest::newRow("comment is no key") << file << u"CONFIG"_s << u"# hash comment"_s << u"default"_s;
    QTest::newRow("missing key") << file << u"CONFIG"_s << u"Nothing"_s << u"default"_s;
    QTest::newRow("missing section") << file << u"NONE"_s << u"VERISON"_s << u"default"_s;
    QTest::newRow("CRLF lines") << QByteArray("[A]\r\nK=v\r\nL=w\r\n") << u"A"_s << u"K"_s << u"v"_s;
    QTest::newRow("no final line break") << QByteArray("[A]\nK=last") << u"A"_s << u"K"_s << u"last"_s;
}

void TestIniFile::readString()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // No value in the tables is the word default, so getting it back proves that the lookup found
    // nothing.
    QCOMPARE(fromBytes(content).readString(section, key, u"default"_s), expected);
}

void TestIniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("decimal") << QByteArray("2000") << 2000;
    QTest::newRow("negative") << QByteArray("-7") << -7;
    QTest::newRow("blanks around") << QByteArray("  42  ") << 42;
    // The whole value must be a number. Its leading digits are not enough: 12abc gives the default
    // -1, not 12.
    QTest::newRow("trailing text") << QByteArray("12abc") << -1;
    QTest::newRow("decimal fraction") << QByteArray("3.5") << -1;
    QTest::newRow("hexadecimal") << QByteArray("0x10") << -1;
    QTest::newRow("word") << QByteArray("fast") << -1;
    QTest::newRow("empty") << QByteArray("") << -1;
    // This is above 2147483647, the largest 32-bit int, and must give the default rather than a
    // wrapped number.
    QTest::newRow("too large") << QByteArray("99999999999") << -1;
}

void TestIniFile::readInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    const IniFile ini = fromBytes("[S]\nK=" + value + "\n");
    QCOMPARE(ini.readInteger(u"S"_s, u"K"_s, -1), expected);
    QCOMPARE(ini.readInteger(u"S"_s, u"Missing"_s, -1), -1);
}

void TestIniFile::readBool_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");

    // In the numeric rows the default is the opposite of the expected result, so a reader that
    // merely fell back to it would fail.
    QTest::newRow("1") << QByteArray("1") << false << true;
    QTest::newRow("0") << QByteArray("0") << true << false;
    QTest::newRow("any non-zero") << QByteArray("2") << false << true;
    QTest::newRow("negative") << QByteArray("-1") << false << true;
    QTest::newRow("word reads default true") << QByteArray("yes") << true << true;
    // Words are not understood, not even true: with a default of false it reads as false.
    QTest::newRow("word reads default false") << QByteArray("true") << false << false;
}

void TestIniFile::readBool()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    QCOMPARE(fromBytes("[S]\nK=" + value + "\n").readBool(u"S"_s, u"K"_s, defaultValue), expected);
}

void TestIniFile::writeKeepsEveryOtherLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QList<Write>>("writes");
    QTest::addColumn<QByteArray>("after");

    const QByteArray settings = "; settings\n"
                                "[CONFIG]\n"
                                "VERISON=China\n"
                                "Password=pbkdf2-sha256$100000$c2FsdA==$aGFzaA==\n"
                                "  CELLJZ = 3200  \n"
                                "junk without equals\n"
                                "\n"
                                "; monitor choices\n"
                                "[MONITOR]\n"
                                "COM=COM1\n";

    // The write names the section and key in lower case. The line is found all the same and keeps
    // the spelling it has in the file; only the value changes.
    QTest::newRow("existing key in place")
        << settings << QList<Write> { { u"config"_s, u"verison"_s, u"English"_s } }
        << QByteArray(
               "; settings\n[CONFIG]\nVERISON=English\nPassword=pbkdf2-sha256$100000$c2FsdA==$aGFzaA==\n"
               "  CELLJZ = 3200  \njunk without equals\n\n; monitor choices\n[MONITOR]\nCOM=COM1\n");
    // The blanks before the key and around '=' stay, but the two after the old value go with it.
    QTest::newRow("spacing around '=' kept")
        << settings << QList<Write> { { u"CONFIG"_s, u"CELLJZ"_s, u"3300"_s } }
        << QByteArray("; settings\n[CONFIG]\nVERISON=China\nPassword=pbkdf2-sha256$100000$c2FsdA==$aGFzaA==\n"
                      "  CELLJZ = 3300\njunk without equals\n\n; monitor choices\n[MONITOR]\nCOM=COM1\n");
    // A new key goes right below the section's last key line, here CELLJZ, and not at the
    // section's end. The junk line, the blank line and the comment above [MONITOR] therefore stay
    // where they were.
    QTest::newRow("new key after the section's last key")
        << settings
        << QList<Write> { { u"CONFIG"_s, u"ISJZ"_s, u"1"_s }, { u"MONITOR"_s, u"BAUTE"_s, u"9600"_s } }
        << QByteArray(
               "; settings\n[CONFIG]\nVERISON=China\nPassword=pbkdf2-sha256$100000$c2FsdA==$aGFzaA==\n"
               "  CELLJZ = 3200  \nISJZ=1\njunk without equals\n\n; monitor choices\n[MONITOR]\nCOM=COM1\n"
               "BAUTE=9600\n");
    // The first write adds the header and the second must find it again, so [EXTRA] appears once.
    QTest::newRow("new section at the end")
        << settings << QList<Write> { { u"EXTRA"_s, u"A"_s, u"1"_s }, { u"EXTRA"_s, u"B"_s, u"2"_s } }
        << QByteArray("; settings\n[CONFIG]\nVERISON=China\nPassword=pbkdf2-sha256$100000$c2FsdA==$aGFzaA==\n"
                      "  CELLJZ = 3200  \njunk without equals\n\n; monitor choices\n[MONITOR]\nCOM=COM1\n"
                      "[EXTRA]\nA=1\nB=2\n");
    // Reading takes the first of repeated keys, so writing has to change that same one or the new
    // value would never be seen.
    QTest::newRow("only the first of repeated keys changes")
        << QByteArray("[S]\nK=1\nK=2\n") << QList<Write> { { u"S"_s, u"K"_s, u"9"_s } }
        << QByteArray("[S]\nK=9\nK=2\n");
    QTest::newRow("new key into the first of repeated sections")
        << QByteArray("[S]\nA=1\n[T]\n[S]\nB=2\n") << QList<Write> { { u"S"_s, u"C"_s, u"3"_s } }
        << QByteArray("[S]\nA=1\nC=3\n[T]\n[S]\nB=2\n");
    // With no key to follow, the new line goes directly below the header, before the blank line.
    QTest::newRow("new key into an empty section")
        << QByteArray("[S]\n\n[T]\nX=1\n") << QList<Write> { { u"S"_s, u"K"_s, u"v"_s } }
        << QByteArray("[S]\nK=v\n\n[T]\nX=1\n");
    // Added lines take the line ending the file already uses; the empty file in the next row gets
    // plain LF.
    QTest::newRow("CRLF file stays CRLF")
        << QByteArray("[S]\r\nA=1\r\n")
        << QList<Write> { { u"S"_s, u"A"_s, u"2"_s }, { u"S"_s, u"B"_s, u"3"_s } }
        << QByteArray("[S]\r\nA=2\r\nB=3\r\n");
    QTest::newRow("empty file") << QByteArray() << QList<Write> { { u"CONFIG"_s, u"VERISON"_s, u"China"_s } }
                                << QByteArray("[CONFIG]\nVERISON=China\n");
}

void TestIniFile::writeKeepsEveryOtherLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QList<Write>, writes);
    QFETCH(QByteArray, after);

    IniFile ini = fromBytes(before);
    for (const Write &w : writes)
        ini.writeString(w.section, w.key, w.value);
    QCOMPARE(ini.content(), after);
    // Reads back from the same object, after all writes are done. This works because no row writes
    // one key twice.
    for (const Write &w : writes)
        QCOMPARE(ini.readString(w.section, w.key), w.value);
}

void TestIniFile::valuesRoundTrip_data()
{
    QTest::addColumn<QString>("value");

    QTest::newRow("plain") << u"COM3"_s;
    // The reader trims bare values, so the writer has to protect outer blanks for them to survive.
    QTest::newRow("blanks at both ends") << u"  BMS  "_s;
    // Written as it is, this value would lose its quotes when read, since the reader removes an
    // enclosing pair.
    QTest::newRow("quoted text") << u"\"quoted\""_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("path with '='") << u"/dev/pts/3,a=b"_s;
    QTest::newRow("Chinese") << u"查找设备"_s;
}

void TestIniFile::valuesRoundTrip()
{
    QFETCH(QString, value);
    IniFile ini = fromBytes("[S]\nOld=1\n");
    // Old already exists and New does not, so the value passes both through replacing a line and
    // through adding one.
    ini.writeString(u"S"_s, u"Old"_s, value);
    ini.writeString(u"S"_s, u"New"_s, value);
    const IniFile reread = fromBytes(ini.content());
    // The default x differs from every value in the table, so a lost key shows even in the empty
    // row.
    QCOMPARE(reread.readString(u"S"_s, u"Old"_s, u"x"_s), value);
    QCOMPARE(reread.readString(u"S"_s, u"New"_s, u"x"_s), value);
}

void TestIniFile::sectionsAndKeysInFileOrder()
{
    IniFile ini = fromBytes("[Zeta]\nb=1\nA=2\nB=dup\n[alpha]\nx=1\n[ZETA]\nc=3\n");
    ini.writeString(u"zeta"_s, u"new"_s, u"4"_s);
    // The repeated [ZETA] is listed once, at the place and in the spelling of its first header.
    QCOMPARE(ini.sections(), (QStringList { u"Zeta"_s, u"alpha"_s }));
    // B is dropped as a repeat of b. The written key joins the first [Zeta] block, so it comes
    // before c from the later one.
    QCOMPARE(ini.keys(u"zeta"_s), (QStringList { u"b"_s, u"A"_s, u"new"_s, u"c"_s }));
    QCOMPARE(ini.keys(u"none"_s), QStringList());
}

void TestIniFile::saveAndReloadFromDisk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Tool.INI"_s);
    QVERIFY(writeAll(path, "[CONFIG]\r\nPassword=secret-hash\r\nVERISON=China\r\n"));

    IniFile ini(path);
    QVERIFY(ini.exists());
    ini.writeInteger(u"CONFIG"_s, u"State_Query_Cycle"_s, 1500);
    ini.writeBool(u"CONFIG"_s, u"ISJZ"_s, true);
    ini.writeBool(u"CONFIG"_s, u"ISBOOT"_s, false);
    QString error;
    QVERIFY2(ini.save(&error), qPrintable(error));

    // The new keys follow VERISON in the order they were written, with CRLF endings like the rest,
    // and the booleans are stored as 1 and 0.
    QCOMPARE(
        readAll(path),
        QByteArray("[CONFIG]\r\nPassword=secret-hash\r\nVERISON=China\r\nState_Query_Cycle=1500\r\nISJZ=1\r\n"
                   "ISBOOT=0\r\n"));
    const IniFile reread(path);
    QCOMPARE(reread.readInteger(u"CONFIG"_s, u"State_Query_Cycle"_s, 0), 1500);
    QCOMPARE(reread.readBool(u"CONFIG"_s, u"ISJZ"_s, false), true);
}

void TestIniFile::saveFailureIsReported()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // save() does not create missing folders, which makes this a failure that needs no change of
    // permissions.
    IniFile ini(dir.filePath(u"no-such-folder/Tool.INI"_s));
    ini.writeString(u"S"_s, u"K"_s, u"v"_s);
    QString error;
    QVERIFY(!ini.save(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!ini.exists());
}

void TestIniFile::missingFileReadsDefaults()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"absent.INI"_s);
    IniFile ini(path);
    QVERIFY(!ini.exists());
    QCOMPARE(ini.readString(u"CONFIG"_s, u"VERISON"_s, u"China"_s), u"China"_s);
    QVERIFY(ini.sections().isEmpty());

    ini.writeString(u"CONFIG"_s, u"VERISON"_s, u"English"_s);
    QVERIFY(ini.save());
    // The same object now says the file exists, so the answer is not fixed at construction.
    QVERIFY(ini.exists());
    QCOMPARE(readAll(path), QByteArray("[CONFIG]\nVERISON=English\n"));
}

void TestIniFile::encodings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("expected");

    // The table carries the encoding as an int; encodings() casts it back.
    const int utf8 = int(IniFile::Encoding::Utf8OrLatin1);
    const int gbk = int(IniFile::Encoding::Gbk);
    QTest::newRow("GBK") << QByteArray("[MAIN]\nK=\xB2\xE9\xD5\xD2\xC9\xE8\xB1\xB8\n") << gbk
                         << u"查找设备"_s;
    // A UTF-8 byte order mark outweighs the encoding asked for: the text is read as UTF-8 although
    // Gbk was passed.
    QTest::newRow("GBK file with UTF-8 BOM")
        << QByteArray("\xEF\xBB\xBF[MAIN]\nK=\xE6\x9F\xA5\xE6\x89\xBE\n") << gbk << u"查找"_s;
    QTest::newRow("UTF-8") << QByteArray("[MAIN]\nK=\xE6\x9F\xA5\xE6\x89\xBE\n") << utf8 << u"查找"_s;
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF[MAIN]\nK=caf\xC3\xA9\n") << utf8 << u"café"_s;
    // The byte E9 followed by a line break is not valid UTF-8, so the text is read as Latin-1
    // instead.
    QTest::newRow("not UTF-8 reads as Latin-1") << QByteArray("[MAIN]\nK=caf\xE9\n") << utf8 << u"café"_s;
    // 81 opens a two-byte GBK character but 20 cannot complete it. Only the 81 is replaced, and
    // the blank survives. The literal is split because the compiler would otherwise take the c and
    // d as further hex digits.
    QTest::newRow("bad GBK bytes become replacement characters") << QByteArray("[MAIN]\nK=ab\x81\x20"
                                                                               "cd\n")
                                                                 << gbk << u"ab\uFFFD cd"_s;
}

void TestIniFile::encodings()
{
    QFETCH(QByteArray, content);
    QFETCH(int, encoding);
    QFETCH(QString, expected);
    const IniFile ini = fromBytes(content, IniFile::Encoding(encoding));
    QCOMPARE(ini.readString(u"main"_s, u"k"_s), expected);
    // The header must come out without a byte order mark in front, and in its own spelling
    // although the lookup used lower case.
    QCOMPARE(ini.sections(), QStringList { u"MAIN"_s });
}

void TestIniFile::latin1FileKeepsItsBytes()
{
    // The E9 in the comment makes this text Latin-1. Writing it back as UTF-8 would turn that byte
    // into two and change a line nobody wrote to.
    IniFile ini = fromBytes("; r\xE9glages\n[S]\nA=1\n");
    ini.writeString(u"S"_s, u"A"_s, u"2"_s);
    QCOMPARE(ini.content(), QByteArray("; r\xE9glages\n[S]\nA=2\n"));
}

void TestIniFile::gbkFileRoundTrips()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"China.INI"_s);
    IniFile ini(path, IniFile::Encoding::Gbk);
    ini.writeString(u"MAIN"_s, u"BtnSearDevice"_s, u"查找设备"_s);
    QVERIFY(ini.save());
    QCOMPARE(readAll(path), QByteArray("[MAIN]\nBtnSearDevice=\xB2\xE9\xD5\xD2\xC9\xE8\xB1\xB8\n"));
    QCOMPARE(GbkCodec::decode(GbkCodec::encode(u"温度信息(°C) ℃"_s)), u"温度信息(°C) ℃"_s);

    // Random bytes must never break the reader.
    QByteArray noise;
    // The sequence is fixed, so a failure repeats on the next run. Because 7919 is odd, every 256
    // steps pass through all byte values once; 4096 steps do so 16 times.
    for (int i = 0; i < 4096; ++i)
        noise.append(char((i * 7919 + 13) % 256));
    const IniFile garbage = fromBytes("[MAIN]\n" + noise, IniFile::Encoding::Gbk);
    // Tests for contains rather than equality, since the noise may happen to form section headers
    // of its own.
    QVERIFY(garbage.sections().contains(u"MAIN"_s));
}

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
