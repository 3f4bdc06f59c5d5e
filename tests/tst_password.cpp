// The operation password: its slow salted hash, the plain form of earlier versions, malformed stored
// values, the settings file, and the installation tool.

#include "FileSizeLimit.h"
#include "base/IniFile.h"
#include "params/OperationPassword.h"

#include <QtTest>
#include <cerrno>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

// Two ways into OperationPassword are tested: strings handed straight to verify, and settings
// files read through verifyWithIni. Qt Test runs initTestCase before the first test and its data
// function, which matters because the malformed rows are cut from the value it makes.
class tst_Password : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void knownDigests_data();
    void knownDigests();
    void hashedRoundTrip();
    void legacyPlain_data();
    void legacyPlain();
    void iterationBand_data();
    void iterationBand();
    void malformedAcceptsNothing_data();
    void malformedAcceptsNothing();
    void absentKeyAcceptsNothing();
    void settingsFileKeepsOtherLinesAndNoClearText();
    void installationTool();

private:
    // Made once, because hashing is slow on purpose, and only read afterwards.
    QString m_stored; // stored form of "s3cret pw"
};

void tst_Password::initTestCase()
{
    // No iteration count is passed, so the default applies; hashedRoundTrip expects it to appear
    // as 120000.
    m_stored = OperationPassword::makeStoredForm(u"s3cret pw"_s);
}

void tst_Password::knownDigests_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QByteArray>("hex");

    // With one iteration the result is the first HMAC round alone, so a wrong password, salt or
    // block number shows here before any repetition comes into play.
    QTest::newRow("1 iteration") << "password"_ba
                                 << "salt"_ba << 1
                                 << "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"_ba;
    // The rounds are combined by XOR. Code that returned only the last round would still pass the
    // row above and fail here.
    QTest::newRow("2 iterations") << "password"_ba
                                  << "salt"_ba << 2
                                  << "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"_ba;
    QTest::newRow("4096 iterations") << "password"_ba
                                     << "salt"_ba << 4096
                                     << "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"_ba;
    // The expected value has 80 hex digits, so 40 bytes are asked for. SHA-256 yields 32 at a
    // time: a second block must be computed and cut to its first 8 bytes.
    QTest::newRow("two blocks")
        << "passwordPASSWORDpassword"_ba
        << "saltSALTsaltSALTsaltSALTsaltSALTsalt"_ba << 4096
        << "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"_ba;
}

void tst_Password::knownDigests()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, hex);
    // The length asked for follows from the expected text, two digits to a byte. toHex writes
    // lower case, so new rows must be in lower case too.
    QCOMPARE(OperationPassword::pbkdf2Sha256(password, salt, iterations, int(hex.size() / 2)).toHex(), hex);
}

void tst_Password::hashedRoundTrip()
{
    // Scheme and count stand readable before the salt, so that verify can repeat the same work. A
    // changed default count fails here.
    QVERIFY(m_stored.startsWith(u"pbkdf2-sha256$120000$"_s));
    QVERIFY(!m_stored.contains(u"s3cret"_s));
    QVERIFY(OperationPassword::isHashedForm(m_stored));
    QVERIFY(OperationPassword::verify(u"s3cret pw"_s, m_stored));
    // Blanks and tabs around the entry are dropped before hashing; the blank inside the password
    // still counts.
    QVERIFY(OperationPassword::verify(u"  s3cret pw\t"_s, m_stored));
    QVERIFY(!OperationPassword::verify(u"S3cret pw"_s, m_stored));
    QVERIFY(!OperationPassword::verify(u"s3cret"_s, m_stored));
    QVERIFY(!OperationPassword::verify(QString(), m_stored));
    // Knowing the stored text must not be enough. A fallback that compared entry and stored value
    // as plain text would accept this.
    QVERIFY(!OperationPassword::verify(m_stored, m_stored));
    // A fresh salt every time.
    QVERIFY(OperationPassword::makeStoredForm(u"s3cret pw"_s) != m_stored);
}

void tst_Password::legacyPlain_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("same") << u"abc123"_s << u"abc123"_s << true;
    // Both sides are trimmed, so a blank left behind in an old settings file does not lock its
    // user out.
    QTest::newRow("both trimmed") << u"abc123 "_s << u" abc123"_s << true;
    QTest::newRow("case counts") << u"abc123"_s << u"ABC123"_s << false;
    QTest::newRow("prefix") << u"abc123"_s << u"abc"_s << false;
    QTest::newRow("empty entry") << u"abc123"_s << QString() << false;
    // An empty value that exists is a password that an empty entry matches. An absent one matches
    // nothing, see absentKeyAcceptsNothing.
    QTest::newRow("empty stored, empty entry") << QString() << QString() << true;
    QTest::newRow("empty stored, an entry") << QString() << u"x"_s << false;
}

void tst_Password::legacyPlain()
{
    QFETCH(QString, stored);
    QFETCH(QString, entry);
    QFETCH(bool, accepted);
    // This answer decides how the value is treated: only what is not in hashed form may be
    // compared as plain text.
    QVERIFY(!OperationPassword::isHashedForm(stored));
    QCOMPARE(OperationPassword::verify(entry, stored), accepted);
}

void tst_Password::iterationBand_data()
{
    QTest::addColumn<int>("iterations");
    QTest::addColumn<bool>("accepted");
    // Correct digests: only the count decides.
    QTest::newRow("below the band") << OperationPassword::MinIterations - 1 << false;
    // Both bounds belong to the band. The rows use the class constants and move with them, unlike
    // the fixed counts in malformedAcceptsNothing_data.
    QTest::newRow("lowest of the band") << OperationPassword::MinIterations << true;
    QTest::newRow("highest of the band") << OperationPassword::MaxIterations << true;
    QTest::newRow("above the band") << OperationPassword::MaxIterations + 1 << false;
}

void tst_Password::iterationBand()
{
    QFETCH(int, iterations);
    QFETCH(bool, accepted);
    // The row below the band uses the minimum less one, which must still be a usable count for
    // makeStoredForm.
    QVERIFY(iterations > 0);
    const QString stored = OperationPassword::makeStoredForm(u"s3cret pw"_s, iterations);
    // makeStoredForm writes the count it is given, even one outside the band. The refusal
    // therefore has to come from verify.
    QVERIFY(stored.startsWith(u"pbkdf2-sha256$%1$"_s.arg(iterations)));
    QCOMPARE(OperationPassword::verify(u"s3cret pw"_s, stored), accepted);
    QVERIFY(!OperationPassword::verify(u"other"_s, stored));
}

void tst_Password::malformedAcceptsNothing_data()
{
    QTest::addColumn<QString>("stored");

    // Four parts result: 0 the scheme, 1 the count, 2 the salt and 3 the digest.
    const QStringList parts = m_stored.split(u'$');
    // Changes one part of a copy and leaves the others valid, so each row is refused for that part
    // alone.
    const auto with = [&parts](int index, const QString &value) {
        QStringList changed = parts;
        changed[index] = value;
        return changed.join(u'$');
    };
    QTest::newRow("other scheme") << with(0, u"pbkdf2-sha1"_s);
    // Read as a floating-point number this is 120000, the true count, and salt and digest would
    // match.
    QTest::newRow("count not a number") << with(1, u"12e4"_s);
    QTest::newRow("count empty") << with(1, QString());
    QTest::newRow("count zero") << with(1, u"0"_s);
    QTest::newRow("count below the minimum") << with(1, u"99999"_s);
    // More than an int holds. Cut to 32 bits it would turn into -294967296.
    QTest::newRow("count too large") << with(1, u"4000000000"_s);
    // Counts the program never writes, whatever their digest: refused before any hashing.
    QTest::newRow("count one") << with(1, u"1"_s);
    QTest::newRow("count just above the band") << with(1, u"150001"_s);
    QTest::newRow("count ten million") << with(1, u"10000000"_s);
    QTest::newRow("count nine digits") << with(1, u"999999999"_s);
    QTest::newRow("count int max") << with(1, u"2147483647"_s);
    // Apart from the sign this is the right count, so a number parser that allows a plus would let
    // the correct password through.
    QTest::newRow("count signed") << with(1, u"+120000"_s);
    QTest::newRow("count negative") << with(1, u"-120000"_s);
    // QByteArray::fromHex skips characters that are not hex digits, so decoding alone would not
    // notice the last two.
    QTest::newRow("salt not hex") << with(2, parts.at(2).left(30) + u"zz"_s);
    QTest::newRow("salt odd length") << with(2, parts.at(2).chopped(1));
    QTest::newRow("salt empty") << with(2, QString());
    // Two digits are one whole byte, so what remains is valid hex. A comparison over the shorter
    // length would accept the right password.
    QTest::newRow("digest cut short") << with(3, parts.at(3).chopped(2));
    QTest::newRow("digest too long") << with(3, parts.at(3) + u"00"_s);
    // Comparing zero bytes finds no difference, so an unchecked empty digest would accept every
    // entry.
    QTest::newRow("digest empty") << with(3, QString());
    QTest::newRow("part missing") << parts.mid(0, 3).join(u'$');
    QTest::newRow("part added") << m_stored + u"$00"_s;
    QTest::newRow("scheme only") << u"pbkdf2-sha256$"_s;
}

void tst_Password::malformedAcceptsNothing()
{
    QFETCH(QString, stored);
    // Even the row with another scheme counts as hashed. A damaged value is thus refused and never
    // falls back to the plain comparison, where its own text would be the password.
    QVERIFY(OperationPassword::isHashedForm(stored));
    // The right password matters most for the rows that change only the count; the stored text
    // itself would reveal a plain comparison.
    for (const QString &entry : { u"s3cret pw"_s, QString(), stored, u"pbkdf2-sha256"_s })
        QVERIFY2(!OperationPassword::verify(entry, stored), qPrintable(entry));
}

void tst_Password::absentKeyAcceptsNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"cellvane.INI"_s);
    QVERIFY(!OperationPassword::verify(QString(), std::nullopt));
    QVERIFY(!OperationPassword::verify(u"cellvane"_s, std::nullopt));
    QVERIFY(!OperationPassword::verifyWithIni(QString(), path)); // no file at all

    IniFile ini(path);
    ini.writeString(u"CONFIG"_s, u"VERISON"_s, u"China"_s);
    // The same key in another section, to show that the lookup is tied to CONFIG.
    ini.writeString(u"MONITOR"_s, u"Password"_s, u"elsewhere"_s);
    QVERIFY(ini.save());
    QVERIFY(!OperationPassword::storedValue(path));
    QVERIFY(!OperationPassword::verifyWithIni(QString(), path));
    QVERIFY(!OperationPassword::verifyWithIni(u"elsewhere"_s, path));

    // A key that is present but empty is a plain empty password.
    ini.writeString(u"CONFIG"_s, u"Password"_s, QString());
    QVERIFY(ini.save());
    QVERIFY(OperationPassword::verifyWithIni(QString(), path));
}

void tst_Password::settingsFileKeepsOtherLinesAndNoClearText()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"cellvane.INI"_s);
    // Lines stand before and after the password, so damage on either side of it would show.
    const QByteArray before
        = "; kept\n[CONFIG]\nVERISON=English\nPassword=old plain\n[MONITOR]\nCOM=ttyUSB0\n"_ba;
    {
        // The block closes the file, so the bytes are on disk before verifyWithIni reads them.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    QVERIFY(OperationPassword::verifyWithIni(u"old plain"_s, path));

    QVERIFY(OperationPassword::storeInIni(path, u"n3w-Pass"_s));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    QVERIFY(!after.contains("n3w-Pass"));
    QVERIFY(!after.contains("old plain"));
    QVERIFY(after.startsWith("; kept\n[CONFIG]\nVERISON=English\nPassword=pbkdf2-sha256$"));
    // Together with the check above, this leaves only the value after "Password=" free to change.
    QVERIFY(after.endsWith("\n[MONITOR]\nCOM=ttyUSB0\n"));
    QVERIFY(OperationPassword::verifyWithIni(u"n3w-Pass"_s, path));
    QVERIFY(!OperationPassword::verifyWithIni(u"old plain"_s, path));
    // The hash is for its owner's eyes only.
    QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);

    // The initial password goes in only where there is none yet.
    bool written = true;
    // Finding a password already there is a success. Only the flag tells that nothing was written,
    // and it starts as true so that the call has to clear it.
    QVERIFY(OperationPassword::initInIni(path, u"initial"_s, &written));
    QVERIFY(!written);
    QVERIFY(OperationPassword::verifyWithIni(u"n3w-Pass"_s, path));
}

void tst_Password::installationTool()
{
    // The tool is expected one folder above the test program; if it has not been built, the test
    // fails and names the path.
    const QString tool = QCoreApplication::applicationDirPath() + u"/../cellvane-passwd"_s;
    QVERIFY2(QFileInfo::exists(tool), qPrintable(tool));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"cellvane.INI"_s);

    // Feeds the input to the tool and returns its exit code, or -1 if it did not end within 30
    // seconds or crashed.
    const auto run = [&tool](const QStringList &args, const QByteArray &input, QByteArray *out = nullptr,
                             QByteArray *err = nullptr) {
        QProcess process;
        process.start(tool, args);
        process.write(input);
        // Gives the tool the end of its input once the pending bytes are written. Reading to the
        // end would otherwise wait until the time-out.
        process.closeWriteChannel();
        if (!process.waitForFinished(30000))
            return -1;
        if (out)
            *out = process.readAllStandardOutput();
        if (err)
            *err = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };

    QByteArray printed;
    QCOMPARE(run({}, "t00l pw\n"_ba, &printed), 0);
    // Without arguments the tool prints the stored form and leaves files alone; trimming removes
    // the line end.
    QVERIFY(OperationPassword::verify(u"t00l pw"_s, QString::fromLatin1(printed.trimmed())));

    QCOMPARE(run({ u"--init"_s, path }, "first\n"_ba), 0);
    // The second --init also ends with 0 but must leave the first password in place.
    QCOMPARE(run({ u"--init"_s, path }, "second\n"_ba), 0);
    QVERIFY(OperationPassword::verifyWithIni(u"first"_s, path));
    QCOMPARE(run({ u"--set"_s, path }, "third\n"_ba), 0);
    QVERIFY(OperationPassword::verifyWithIni(u"third"_s, path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    QVERIFY(!stored.contains("third"));

    // On a full disk the file keeps the password it had, and the tool says it failed.
    int exitCode = 0;
    QByteArray said;
    {
        // At half the present size a new file of about the same length cannot be completed. The
        // block ends the limit before the test goes on.
        const FileSizeLimit limit(stored.size() / 2);
        // If the limit did not take hold, the tool would simply succeed, so that case is reported
        // here.
        QVERIFY(limit.isSet());
        exitCode = run({ u"--set"_s, path }, "fourth\n"_ba, nullptr, &said);
    }
    QCOMPARE(exitCode, 1);
    QVERIFY2(!said.contains("password stored"), said.constData());
    QVERIFY2(said.contains(std::strerror(EFBIG)), said.constData());
    // The earlier readAll left this file at its end. Opening it again starts from the beginning
    // and looks at what the path now holds.
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), stored);

    // A wrong option gives 2, distinct from the 1 of a failed store.
    QCOMPARE(run({ u"--bogus"_s }, {}), 2);
}

QTEST_GUILESS_MAIN(tst_Password)
#include "tst_password.moc"
