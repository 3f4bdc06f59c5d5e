#pragma once

#include "settings/SecretSource.h"

#include <QString>

class IniFile;

// The section [MQTT] of the settings file. The password is not among the keys: it comes from
// PasswordFile or from the environment variable CELLVANE_MQTT_PASSWORD.
struct MqttSettings
{
    static constexpr int DefaultPort = 1883;
    static constexpr int DefaultTlsPort = 8883;

    bool enabled = false;
    QString host = QStringLiteral("localhost");
    int port = DefaultPort; // DefaultTlsPort when CaFile is set and Port is not
    QString caFile; // TLS against this authority when set
    QString clientId; // default: cellvane-<host name>-<process id>
    QString topicPrefix; // default: cellvane/<host name>
    QString user;
    QString passwordFile;
    // Home Assistant reads its discovery configs under this prefix.
    QString discoveryPrefix = QStringLiteral("homeassistant");

    static MqttSettings load(const IniFile &ini);
    SecretSource password() const;
    // host:port, for messages.
    QString server() const { return host + u':' + QString::number(port); }
};
