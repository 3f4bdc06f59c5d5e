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
    // This station's name in every row it writes to a server (Station; empty: the host name).
    QString station;
    // TLS to the server, as libpq names them (SslMode: disable, allow, prefer, require, verify-ca,
    // verify-full; empty: libpq's own default). Files are the authority, this station's certificate and key.
    QString sslMode;
    QString sslRootCert;
    QString sslCert;
    QString sslKey;
    // Rows older than this many days are removed from the server once a day (KeepDays; 0: kept for ever).
    int keepDays = 0;

    static DatabaseSettings load(const IniFile &ini);
    bool isServer() const { return driver != u"QSQLITE"; }
    SecretSource password() const;
    // user@host:port/name, for messages.
    QString server() const;
    // The connection's options for libpq: time-out, messages, TLS. Empty when the settings name an SSL mode
    // libpq does not know, with the reason in `error`.
    QString connectOptions(QString *error) const;
};
