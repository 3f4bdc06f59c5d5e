/*
 * Derives, stores and checks the password. verifyWithIni hands the stored value to verify, where
 * isHashedForm picks the plain or the hashed comparison, and parseHashed vets a hashed value
 * before any derivation runs. storeInIni goes through makeStoredForm, so what it writes is hashed.
 * Storing and checking must trim and encode the password alike, or the digests no longer match.
 */
#include "params/OperationPassword.h"

#include "base/IniFile.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>
#include <QtEndian>

namespace {

constexpr QLatin1String Scheme { "pbkdf2-sha256" };

// Time independent of where the inputs differ.
bool equalConstantTime(const QByteArray &a, const QByteArray &b)
{
    // The loop runs over the longer input, and a length mismatch is already recorded in diff: "ab"
    // against "abc" takes three rounds and fails.
    const qsizetype n = qMax(a.size(), b.size());
    unsigned diff = unsigned(a.size() != b.size());
    const auto at
        = [](const QByteArray &bytes, qsizetype i) { return i < bytes.size() ? quint8(bytes.at(i)) : 0u; };
    for (qsizetype i = 0; i < n; ++i)
        diff |= unsigned(at(a, i) ^ at(b, i));
    return diff == 0;
}

std::optional<QByteArray> fromHex(QStringView text, int minBytes, int maxBytes)
{
    // Limits are in bytes, two digits each: a salt of 8 to 64 bytes has 16 to 128 digits. The
    // digits are tested one by one because QByteArray::fromHex skips invalid characters instead of
    // failing.
    if (text.size() % 2 != 0 || text.size() < 2 * minBytes || text.size() > 2 * maxBytes)
        return std::nullopt;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return std::nullopt;
    }
    return QByteArray::fromHex(text.toLatin1());
}

struct HashedForm
{
    int iterations = 0;
    QByteArray salt;
    QByteArray digest;
};

std::optional<HashedForm> parseHashed(const QString &stored)
{
    const QStringList parts = stored.trimmed().split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != Scheme)
        return std::nullopt;
    const QString &count = parts.at(1);
    // Nine digits at most keep toInt from overflowing: 999999999 still fits an int. The digit test
    // below also refuses signs and inner spaces.
    if (count.isEmpty() || count.size() > 9)
        return std::nullopt;
    for (QChar c : count) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return std::nullopt;
    }
    HashedForm form;
    form.iterations = count.toInt();
    if (form.iterations < OperationPassword::MinIterations
        || form.iterations > OperationPassword::MaxIterations)
        return std::nullopt;
    const auto salt = fromHex(parts.at(2), 8, 64);
    const auto digest = fromHex(parts.at(3), OperationPassword::DigestBytes, OperationPassword::DigestBytes);
    if (!salt || !digest)
        return std::nullopt;
    form.salt = *salt;
    form.digest = *digest;
    return form;
}

} // namespace

QByteArray OperationPassword::pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations,
                                           int length)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    QByteArray derived;
    // Each block yields 32 bytes, so a length of 40 takes two blocks and left() cuts the surplus.
    // PBKDF2 numbers its blocks from 1.
    for (quint32 block = 1; derived.size() < length; ++block) {
        QByteArray index(4, '\0');
        qToBigEndian(block, index.data());
        mac.reset();
        mac.addData(salt);
        mac.addData(index);
        QByteArray u = mac.result();
        QByteArray t = u;
        // u is the chain of HMAC results and t the XOR of them all. The first link is computed
        // above, so the loop adds iterations - 1 more.
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (qsizetype j = 0; j < t.size(); ++j)
                t[j] = char(t.at(j) ^ u.at(j));
        }
        derived.append(t);
    }
    return derived.left(length);
}

QString OperationPassword::makeStoredForm(const QString &password, int iterations)
{
    QByteArray salt(SaltBytes, '\0');
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray digest = pbkdf2Sha256(password.trimmed().toUtf8(), salt, iterations, DigestBytes);
    return QString(Scheme) + u'$' + QString::number(iterations) + u'$' + QString::fromLatin1(salt.toHex())
        + u'$' + QString::fromLatin1(digest.toHex());
}

bool OperationPassword::isHashedForm(const QString &stored)
{
    // The prefix is shorter than Scheme on purpose of the match: "pbkdf2-sha1$..." counts as
    // hashed and is then refused by parseHashed, not compared as a plain password.
    return stored.trimmed().startsWith(QLatin1String("pbkdf2")) && stored.contains(QLatin1Char('$'));
}

bool OperationPassword::verify(const QString &entry, const std::optional<QString> &stored)
{
    if (!stored)
        return false;
    const QByteArray typed = entry.trimmed().toUtf8();
    if (!isHashedForm(*stored))
        return equalConstantTime(typed, stored->trimmed().toUtf8());
    const auto form = parseHashed(*stored);
    if (!form)
        return false;
    return equalConstantTime(pbkdf2Sha256(typed, form->salt, form->iterations, DigestBytes), form->digest);
}

std::optional<QString> OperationPassword::storedValue(const QString &iniPath)
{
    const IniFile ini(iniPath);
    if (!ini.hasKey(section(), key()))
        return std::nullopt;
    return ini.readString(section(), key());
}

bool OperationPassword::verifyWithIni(const QString &entry, const QString &iniPath)
{
    return verify(entry, storedValue(iniPath));
}

bool OperationPassword::storeInIni(const QString &iniPath, const QString &password, QString *error)
{
    IniFile ini(iniPath);
    ini.writeString(section(), key(), makeStoredForm(password));
    return ini.save(error);
}

bool OperationPassword::initInIni(const QString &iniPath, const QString &password, bool *written,
                                  QString *error)
{
    if (written)
        *written = false;
    // A key that is present counts as set whatever its value, so a malformed one is kept and the
    // call still succeeds.
    if (storedValue(iniPath))
        return true;
    if (!storeInIni(iniPath, password, error))
        return false;
    if (written)
        *written = true;
    return true;
}
