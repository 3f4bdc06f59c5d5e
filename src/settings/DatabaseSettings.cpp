#include "settings/DatabaseSettings.h"

#include "base/IniFile.h"

DatabaseSettings DatabaseSettings::load(const IniFile &ini)
{
    const QString section = QStringLiteral("DATABASE");
    DatabaseSettings s;
    s.driver = ini.readString(section, QStringLiteral("Driver"), s.driver).trimmed().toUpper();
    if (s.driver.isEmpty())
        s.driver = QStringLiteral("QSQLITE");
    s.host = ini.readString(section, QStringLiteral("Host"), s.host).trimmed();
    s.port = ini.readInteger(section, QStringLiteral("Port"), s.port);
    if (s.port < 1 || s.port > 65535)
        s.port = DefaultPort;
    s.name = ini.readString(section, QStringLiteral("Name"), s.name).trimmed();
    s.user = ini.readString(section, QStringLiteral("User")).trimmed();
    s.passwordFile = ini.readString(section, QStringLiteral("PasswordFile")).trimmed();
    s.spoolMegabytes = ini.readInteger(section, QStringLiteral("SpoolMB"), s.spoolMegabytes);
    if (s.spoolMegabytes < 1)
        s.spoolMegabytes = 512;
    return s;
}

SecretSource DatabaseSettings::password() const
{
    return { passwordFile, QStringLiteral("CELLVANE_DB_PASSWORD") };
}

QString DatabaseSettings::server() const
{
    return (user.isEmpty() ? QString() : user + u'@') + host + u':' + QString::number(port) + u'/' + name;
}
