/*
 * Reads the database section into a DatabaseSettings value and turns it into what a connection
 * needs: a password source, a text for messages and an option string. load replaces a blank driver
 * and out-of-range numbers. The SSL mode and the file paths are only trimmed there, and are
 * checked when connectOptions builds the string.
 */
#include "settings/DatabaseSettings.h"

#include "base/IniFile.h"

DatabaseSettings DatabaseSettings::load(const IniFile &ini)
{
    const QString section = QStringLiteral("DATABASE");
    DatabaseSettings s;
    // Upper case because isServer compares exactly: "qsqlite" in the file must still mean the
    // local file.
    s.driver = ini.readString(section, QStringLiteral("Driver"), s.driver).trimmed().toUpper();
    // An entry of blanks is empty after trimming, and isServer would take an empty driver for a
    // server.
    if (s.driver.isEmpty())
        s.driver = QStringLiteral("QSQLITE");
    s.host = ini.readString(section, QStringLiteral("Host"), s.host).trimmed();
    s.port = ini.readInteger(section, QStringLiteral("Port"), s.port);
    // A port of 0 or 70000, for example, becomes 5432.
    if (s.port < 1 || s.port > 65535)
        s.port = DefaultPort;
    s.name = ini.readString(section, QStringLiteral("Name"), s.name).trimmed();
    s.user = ini.readString(section, QStringLiteral("User")).trimmed();
    s.passwordFile = ini.readString(section, QStringLiteral("PasswordFile")).trimmed();
    s.spoolMegabytes = ini.readInteger(section, QStringLiteral("SpoolMB"), s.spoolMegabytes);
    if (s.spoolMegabytes < 1)
        s.spoolMegabytes = 512;
    s.station = ini.readString(section, QStringLiteral("Station")).trimmed();
    s.sslMode = ini.readString(section, QStringLiteral("SslMode")).trimmed().toLower();
    s.sslRootCert = ini.readString(section, QStringLiteral("SslRootCert")).trimmed();
    s.sslCert = ini.readString(section, QStringLiteral("SslCert")).trimmed();
    s.sslKey = ini.readString(section, QStringLiteral("SslKey")).trimmed();
    // A negative number becomes 0, which keeps the rows for ever.
    s.keepDays = qMax(0, ini.readInteger(section, QStringLiteral("KeepDays"), 0));
    return s;
}

SecretSource DatabaseSettings::password() const
{
    return { passwordFile, QStringLiteral("CELLVANE_DB_PASSWORD") };
}

QString DatabaseSettings::server() const
{
    // User "bms" with the other defaults gives bms@localhost:5432/cellvane; without a user the "@"
    // goes too.
    return (user.isEmpty() ? QString() : user + u'@') + host + u':' + QString::number(port) + u'/' + name;
}

// Writes to error only on failure, so the pointer must be valid. A successful result is never
// empty, because two options are always present.
QString DatabaseSettings::connectOptions(QString *error) const
{
    static const QStringList modes { QStringLiteral("disable"),   QStringLiteral("allow"),
                                     QStringLiteral("prefer"),    QStringLiteral("require"),
                                     QStringLiteral("verify-ca"), QStringLiteral("verify-full") };
    // Notices ("already exists, skipping") would go to standard error on every start.
    QStringList options { QStringLiteral("connect_timeout=5"),
                          QStringLiteral("options=-cclient_min_messages=warning") };
    if (!sslMode.isEmpty()) {
        // The comparison is exact; load has already made the mode lower case, so "Require" in the
        // file passes.
        if (!modes.contains(sslMode)) {
            *error = QStringLiteral("[DATABASE] SslMode is one of %1, not %2")
                         .arg(modes.join(QStringLiteral(", ")), sslMode);
            return {};
        }
        options << QStringLiteral("sslmode=") + sslMode;
    }
    // Values in single quotes, as libpq reads them: a path may hold blanks.
    // The driver reads ';' as the end of an option, whatever the quotes.
    for (const QString *path : { &sslRootCert, &sslCert, &sslKey }) {
        if (path->contains(u';')) {
            *error = QStringLiteral("[DATABASE] a TLS file's path cannot hold ';': ") + *path;
            return {};
        }
    }
    const auto file = [&options](const char *key, const QString &path) {
        if (path.isEmpty())
            return;
        QString quoted = path;
        // Backslashes are doubled first; the other way round, the backslash added before a quote
        // would be doubled as well. The path C:\it's becomes 'C:\\it\'s'.
        quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
        options << QLatin1String(key) + QStringLiteral("='") + quoted + u'\'';
    };
    file("sslrootcert", sslRootCert);
    file("sslcert", sslCert);
    file("sslkey", sslKey);
    return options.join(u';');
}
