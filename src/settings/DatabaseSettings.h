#pragma once

#include "settings/SecretSource.h"

#include <QString>

class IniFile;

// The section [DATABASE] of the settings file: the local file (QSQLITE, the default) or a central
// server (QPSQL). The password comes from PasswordFile or from CELLVANE_DB_PASSWORD.
struct DatabaseSettings
{
    static constexpr int DefaultPort = 5432;

    QString driver = QStringLiteral("QSQLITE");
    QString host = QStringLiteral("localhost");
    int port = DefaultPort;
    QString name = QStringLiteral("cellvane");
    QString user;
    QString passwordFile;
    // The bound of the rows waiting for the database in the journal beside it (SpoolMB).
    int spoolMegabytes = 512;

    static DatabaseSettings load(const IniFile &ini);
    bool isServer() const { return driver != u"QSQLITE"; }
    SecretSource password() const;
    // user@host:port/name, for messages.
    QString server() const;
};
