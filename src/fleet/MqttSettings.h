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

    // A topic level the broker takes: at most this many bytes of UTF-8 in a prefix, so that every topic
    // built on it stays far below MQTT's 65535.
    static constexpr int MaxPrefixBytes = 1024;

    static MqttSettings load(const IniFile &ini);
    // Why these settings cannot publish (a prefix with a wildcard, a NUL or too long); empty when they can.
    QString problem() const;
    SecretSource password() const;
    // host:port, for messages.
    QString server() const { return host + u':' + QString::number(port); }
};
