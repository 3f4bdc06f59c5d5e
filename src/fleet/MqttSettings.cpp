/*
 * Turns the [MQTT] section into an MqttSettings with every default filled in, and checks the
 * result. load() reports no errors: it replaces a port out of range and leaves the prefixes to
 * problem(), which MqttPublisher::start() asks before it creates a client. password() only
 * describes where the secret is found.
 */
#include "fleet/MqttSettings.h"

#include "base/IniFile.h"

#include <QCoreApplication>
#include <QSysInfo>

MqttSettings MqttSettings::load(const IniFile &ini)
{
    const QString section = QStringLiteral("MQTT");
    MqttSettings s;
    s.enabled = ini.readBool(section, QStringLiteral("Enabled"), false);
    s.host = ini.readString(section, QStringLiteral("Host"), s.host).trimmed();
    // Read before Port, whose default depends on it: with CaFile set and no Port the result is
    // 8883, while Port=70000 without CaFile falls back to 1883.
    s.caFile = ini.readString(section, QStringLiteral("CaFile")).trimmed();
    s.port
        = ini.readInteger(section, QStringLiteral("Port"), s.caFile.isEmpty() ? DefaultPort : DefaultTlsPort);
    if (s.port < 1 || s.port > 65535)
        s.port = s.caFile.isEmpty() ? DefaultPort : DefaultTlsPort;
    const QString hostName = QSysInfo::machineHostName();
    // Two stations on one broker must not share a client id, or each connect throws the other out.
    s.clientId = ini.readString(section, QStringLiteral("ClientId")).trimmed();
    // The process id also keeps two instances on one host apart, at the price of a new id on each
    // start.
    if (s.clientId.isEmpty())
        s.clientId = QStringLiteral("cellvane-") + hostName + u'-'
            + QString::number(QCoreApplication::applicationPid());
    s.topicPrefix = ini.readString(section, QStringLiteral("TopicPrefix")).trimmed();
    // Topics are built as prefix, slash, next level, so a slash left at the end would add an empty
    // level: "site/a//" becomes "site/a". Done before the test for empty, so that a lone "/" gets
    // the default too.
    while (s.topicPrefix.endsWith(u'/'))
        s.topicPrefix.chop(1);
    if (s.topicPrefix.isEmpty())
        s.topicPrefix = QStringLiteral("cellvane/") + hostName;
    s.user = ini.readString(section, QStringLiteral("User")).trimmed();
    s.passwordFile = ini.readString(section, QStringLiteral("PasswordFile")).trimmed();
    s.discoveryPrefix
        = ini.readString(section, QStringLiteral("DiscoveryPrefix"), s.discoveryPrefix).trimmed();
    return s;
}

QString MqttSettings::problem() const
{
    // Checked in this order, and the first problem found is the one returned.
    const std::pair<QString, const QString *> prefixes[]
        = { { QStringLiteral("TopicPrefix"), &topicPrefix },
            { QStringLiteral("DiscoveryPrefix"), &discoveryPrefix } };
    for (const auto &[key, value] : prefixes) {
        // A wildcard makes every publish fail, a NUL cuts every topic short, a huge one gets the client
        // dropped.
        if (value->contains(u'+') || value->contains(u'#'))
            return QStringLiteral("[MQTT] %1 \"%2\" holds a wildcard (+ or #), which no topic may hold")
                .arg(key, *value);
        if (value->contains(QChar(0)))
            return QStringLiteral("[MQTT] %1 holds a NUL character").arg(key);
        // Counted in UTF-8 bytes, as MQTT measures topics, not in characters: 600 letters "ü" take
        // 1200 bytes and are refused.
        if (const qsizetype bytes = value->toUtf8().size(); bytes > MaxPrefixBytes)
            return QStringLiteral("[MQTT] %1 is %2 bytes long; at most %3")
                .arg(key)
                .arg(bytes)
                .arg(MaxPrefixBytes);
    }
    return {};
}

SecretSource MqttSettings::password() const
{
    return { passwordFile, QStringLiteral("CELLVANE_MQTT_PASSWORD") };
}
