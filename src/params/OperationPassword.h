#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The operation password that guards parameter writes. Stored as one self-describing text,
// "pbkdf2-sha256$<iterations>$<salt hex>$<digest hex>" (PBKDF2-HMAC-SHA256 of the trimmed password);
// a value without that form is a plain password from an earlier version and is still accepted.
// A value that has the form but is malformed, or claims an iteration count outside
// [MinIterations, MaxIterations], accepts no entry at all. The password itself is never kept.
class OperationPassword
{
public:
    static constexpr int DefaultIterations = 120000;
    // The counts a stored value may claim: a narrow band around the one the program writes. Every attempt
    // runs the whole count while the window waits, so a larger one in a hand-edited file would freeze it
    // for seconds each time; a value outside the band is refused before any hashing.
    static constexpr int MinIterations = 100000;
    static constexpr int MaxIterations = 150000;
    static constexpr int SaltBytes = 16;
    static constexpr int DigestBytes = 32;

    // Where the program keeps it: section CONFIG, key Password of the settings file.
    static QString section() { return QStringLiteral("CONFIG"); }
    static QString key() { return QStringLiteral("Password"); }

    // A fresh random salt every time. A count outside the band gives a value that accepts nothing.
    static QString makeStoredForm(const QString &password, int iterations = DefaultIterations);
    // The entry is trimmed. No stored value (the key is absent) accepts nothing.
    static bool verify(const QString &entry, const std::optional<QString> &stored);
    // Whether the value claims the hashed form (even a malformed one).
    static bool isHashedForm(const QString &stored);

    // The settings file, read afresh on every call.
    static std::optional<QString> storedValue(const QString &iniPath);
    static bool verifyWithIni(const QString &entry, const QString &iniPath);
    // Writes the stored form of the password at once, keeping every other line of the file.
    static bool storeInIni(const QString &iniPath, const QString &password, QString *error = nullptr);
    // As storeInIni, but only when the key is absent; `written` tells whether it was.
    static bool initInIni(const QString &iniPath, const QString &password, bool *written = nullptr,
                          QString *error = nullptr);

    static QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations,
                                   int length);
};
