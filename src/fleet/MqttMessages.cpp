/*
 * Builds the topics and JSON payloads that MqttBridge publishes; nothing here sends anything or
 * keeps state between calls apart from constant tables. The live payloads come from state() and
 * stationDiagnostics(), while discovery() and stationDiscovery() describe the same fields to Home
 * Assistant through value templates. Both sides have to agree on field names, topics and state
 * texts, which is why they share helpers such as cellColumn(), lampField(), portLevel() and
 * machineState(). A field renamed on one side only would leave its entity without a value.
 */
#include "fleet/MqttMessages.h"

#include "base/Language.h"
#include "pack/RegisterMap.h"
#include "storage/HistoryRow.h"
#include "storage/TableLayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

namespace MqttMessages {

namespace {

// WorkTable columns that are texts, not figures (status words stay hex texts as in the table).
const QSet<QString> &textColumns()
{
    // Built on the first call and shared by later ones, as state() looks up every column name
    // here.
    static const QSet<QString> names {
        QStringLiteral("Address"),   QStringLiteral("Date_Time"),    QStringLiteral("Status"),
        QStringLiteral("Heater"),    QStringLiteral("Warning"),      QStringLiteral("Protection"),
        QStringLiteral("ErrorCode"), QStringLiteral("Battery_Mode"), QStringLiteral("BMS_Version"),
        QStringLiteral("BMS_ISDN"),
    };
    return names;
}

// Cells count from 1 and take two digits: 3 gives Vol_Cell03. The result has to equal the
// WorkTable column name, because state() reads the cell voltages back from its JSON under it.
QString cellColumn(int cell)
{
    return QStringLiteral("Vol_Cell%1").arg(cell, 2, 10, QLatin1Char('0'));
}

// The part shared by a pack's state and availability topics. Only the port is cleaned; prefix and
// pack go in unchanged, so the pack must already be fit for a topic level, like the plain number
// MqttBridge passes.
QString packLevel(const QString &prefix, const QString &port, const QString &pack)
{
    return prefix + u'/' + portLevel(port) + u'/' + pack;
}

// Home Assistant takes [a-zA-Z0-9_-] in node and object ids.
QString idText(const QString &text)
{
    QString id = text;
    for (QChar &c : id) {
        // isLetterOrNumber() also accepts letters beyond ASCII, so the code limit is needed to
        // turn an é into an underscore. Distinct texts can end up equal: "a.b" and "a b" both
        // become a_b.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_' && c != u'-')
            c = u'_';
    }
    return id;
}

// The lamp groups of the live page: the WorkTable column holding their word, the stem of their state fields
// (also the start of their names), and their bits in the order of the lamps.
struct LampGroup
{
    QString column;
    QString field;
    // A view that owns nothing: the RegisterMap tables it points to must outlive the group.
    std::span<const RegisterMap::BitField> bits;
};
// state() and lampNames() both walk this table, so a lamp's number means the same bit in the
// payload and in its name. Reordering the bits of a group would move existing entities to other
// lamps.
const std::array<LampGroup, 3> &lampGroups()
{
    static const std::array<LampGroup, 3> groups { {
        { QStringLiteral("Warning"), QStringLiteral("Alarm"), RegisterMap::AlarmBits },
        { QStringLiteral("Protection"), QStringLiteral("Protection"), RegisterMap::ProtectionBits },
        { QStringLiteral("ErrorCode"), QStringLiteral("Fault"), RegisterMap::FaultBits },
    } };
    return groups;
}

// Alarm01 for the first alarm lamp.
QString lampField(const QString &stem, size_t index)
{
    // The index counts from 0 and the field from 1, so index 9 gives a field ending in 10.
    return stem + QStringLiteral("%1").arg(index + 1, 2, 10, QLatin1Char('0'));
}

// Who publishes the discovery configs, as Home Assistant shows it.
QJsonObject origin()
{
    return { { QStringLiteral("name"), QStringLiteral("CELLVANE") },
             { QStringLiteral("sw"), QStringLiteral(CELLVANE_VERSION) } };
}

// One numeric entity of a pack. The field is the key in the JSON of state() and also the end of
// the entity's id; an empty unit or device class is left out of the config.
struct Sensor
{
    QString field;
    QString name;
    QString unit;
    QString deviceClass;
};

} // namespace

QString portLevel(const QString &port)
{
    QString level = port;
    for (QChar &c : level) {
        // MQTT forbids wildcards and the null character in a topic that is published to, and a
        // slash would add levels. "/dev/ttyUSB0" becomes "_dev_ttyUSB0".
        if (c == u'/' || c == u'\\' || c == u'+' || c == u'#' || c == QChar(0))
            c = u'_';
    }
    return level;
}

// The result is both the device identifier and a level of the config topics, so a change of node
// moves all entities of the pack to new topics. MqttBridge compares nodes to find two packs with
// one serial number.
QString discoveryNode(const QString &topicPrefix, const PackIdentity &pack)
{
    // On its serial number a pack stays the same device whichever port or station it is polled on.
    if (!pack.serial.trimmed().isEmpty())
        return idText(QStringLiteral("cellvane_") + pack.serial.trimmed());
    // The topic prefix is included because two stations can each have a pack 1 on a port of the
    // same name.
    return idText(QStringLiteral("cellvane_") + topicPrefix + u'_' + portLevel(pack.port) + u'_' + pack.pack);
}

// Each discovery config names this topic for availability, so an offline station makes all its
// entities unavailable.
QString stationStatusTopic(const QString &prefix)
{
    return prefix + QStringLiteral("/status");
}

// With prefix "site", port "COM3" and pack "2" this is site/COM3/2/state.
QString stateTopic(const QString &prefix, const QString &port, const QString &pack)
{
    return packLevel(prefix, port, pack) + QStringLiteral("/state");
}

QString availabilityTopic(const QString &prefix, const QString &port, const QString &pack)
{
    return packLevel(prefix, port, pack) + QStringLiteral("/availability");
}

QString stationDiagnosticsTopic(const QString &prefix)
{
    return prefix + QStringLiteral("/station/diagnostics");
}

// These are the texts Home Assistant expects by default for availability, so the configs need not
// define their own.
QByteArray onlineText(bool online)
{
    return online ? QByteArrayLiteral("online") : QByteArrayLiteral("offline");
}

QJsonObject state(const HistoryRow &row, int cells, bool online, const QDateTime &time)
{
    QJsonObject json;
    // The position in this list is also the position in the row's texts and figures, so both must
    // follow the WorkTable order.
    const QStringList names = TableLayout::columnNames(TableLayout::Table::WorkTable);
    for (qsizetype i = 0; i < names.size(); ++i) {
        // A figure that could not be decoded is left out: a null would show as "None" in a dashboard.
        if (textColumns().contains(names.at(i)))
            json.insert(names.at(i), row.texts().value(i));
        else if (const std::optional<double> figure = row.figure(i))
            json.insert(names.at(i), *figure);
    }
    // Without a value until the first readable cell, so no made-up start value can win the
    // comparison.
    std::optional<double> lowest;
    std::optional<double> highest;
    // Reading back from the JSON skips the cells whose figure was left out above. Columns beyond
    // the pack's cell count stay in the payload but do not affect the lowest and highest.
    for (int c = 1; c <= cells; ++c) {
        const QJsonValue value = json.value(cellColumn(c));
        if (!value.isDouble())
            continue;
        lowest = std::min(lowest.value_or(value.toDouble()), value.toDouble());
        highest = std::max(highest.value_or(value.toDouble()), value.toDouble());
    }
    // With no readable cell the three fields are absent. Cells from 3.301 V to 3.315 V give a
    // spread of 14 mV; rounding removes the floating-point remainder of the subtraction.
    if (lowest && highest) {
        json.insert(QStringLiteral("Vol_Cell_Min"), *lowest);
        json.insert(QStringLiteral("Vol_Cell_Max"), *highest);
        json.insert(QStringLiteral("Cell_Diff_mV"), std::round((*highest - *lowest) * 1000));
    }
    // The JSON carries these columns as texts, so the numeric word is taken from the row instead.
    const auto wordOf = [&](const QString &column) { return row.figure(names.indexOf(column)); };
    for (const LampGroup &group : lampGroups()) {
        // Without a word the lamps of the group are left out, since false would claim that they
        // were read as clear.
        const std::optional<double> word = wordOf(group.column);
        if (!word)
            continue;
        // With the word 5 (binary 101), a lamp on bit 2 gives 5 >> 2 = 1 and is set, while one on
        // bit 1 gives 2, whose lowest bit is 0.
        for (size_t i = 0; i < group.bits.size(); ++i)
            json.insert(lampField(group.field, i), ((uint(*word) >> group.bits[i].bit) & 1) != 0);
    }
    // Any set bit counts, including one that has no lamp. Unlike the single lamps, these two
    // fields are present even without a word and are then false.
    json.insert(QStringLiteral("Alarm"), wordOf(QStringLiteral("Warning")).value_or(0) != 0);
    json.insert(QStringLiteral("Protected"), wordOf(QStringLiteral("Protection")).value_or(0) != 0);
    json.insert(QStringLiteral("online"), online);
    // Converted to UTC first, so the text ends in Z and does not depend on the station's time
    // zone.
    json.insert(QStringLiteral("time"), time.toUTC().toString(Qt::ISODate));
    return json;
}

LampNames lampNames(const Language &english)
{
    LampNames names;
    for (const LampGroup &group : lampGroups()) {
        // The whole group is collected before any name is built, because spotting a repeated
        // caption needs all of them. The number added is the lamp's place in the group, matching
        // its field: captions A, B, B become A, B 2, B 3.
        QStringList captions;
        for (const RegisterMap::BitField &b : group.bits) {
            // Looked up by the bit's name; an empty result selects the built-in caption.
            const QString caption = english.text(QStringLiteral("MAIN"), b.name.toString());
            captions << (caption.isEmpty() ? b.caption.toString() : caption);
        }
        // Lamps that share a caption (three short-circuit protections) are told apart by their number.
        for (qsizetype i = 0; i < captions.size(); ++i)
            names.append(
                { lampField(group.field, size_t(i)),
                  group.field + QStringLiteral(": ") + captions.at(i)
                      + (captions.count(captions.at(i)) > 1 ? u' ' + QString::number(i + 1) : QString()) });
    }
    return names;
}

// The code is compared as a whole, not bit by bit, so 3 or 12 is unknown, as is the -1 of an
// undecoded status word. A new text also needs its code in the options list of discovery().
QString machineState(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("idle");
    case 1:
        return QStringLiteral("charging");
    case 2:
        return QStringLiteral("discharging");
    case 4:
        return QStringLiteral("protection");
    case 8:
        return QStringLiteral("fault");
    case 32:
        return QStringLiteral("sleep");
    default:
        return QStringLiteral("unknown");
    }
}

std::vector<Message> discovery(const QString &discoveryPrefix, const QString &topicPrefix,
                               const PackIdentity &pack, const LampNames &lamps)
{
    const QString volt = QStringLiteral("V");
    const QString celsius = QStringLiteral("°C");
    const QString percent = QStringLiteral("%");
    // The first entry of each sensor must be a key that state() writes, as it goes into the value
    // template unchanged.
    std::vector<Sensor> sensors {
        { QStringLiteral("Total_Voltage"), QStringLiteral("Pack voltage"), volt, QStringLiteral("voltage") },
        { QStringLiteral("Current_I"), QStringLiteral("Current"), QStringLiteral("A"),
          QStringLiteral("current") },
        { QStringLiteral("SOC"), QStringLiteral("SOC"), percent, QStringLiteral("battery") },
        { QStringLiteral("SOH"), QStringLiteral("SOH"), percent, {} },
        { QStringLiteral("Vol_Cell_Min"), QStringLiteral("Lowest cell"), volt, QStringLiteral("voltage") },
        { QStringLiteral("Vol_Cell_Max"), QStringLiteral("Highest cell"), volt, QStringLiteral("voltage") },
        { QStringLiteral("Temp_PCB"), QStringLiteral("PCB temperature"), celsius,
          QStringLiteral("temperature") },
        { QStringLiteral("Temp_internal"), QStringLiteral("Ambient temperature"), celsius,
          QStringLiteral("temperature") },
        { QStringLiteral("Temp_MAX"), QStringLiteral("Highest temperature"), celsius,
          QStringLiteral("temperature") },
    };
    // Gives the fields Temp01 to Temp04.
    for (int s = 1; s <= 4; ++s)
        sensors.push_back({ QStringLiteral("Temp%1").arg(s, 2, 10, QLatin1Char('0')),
                            QStringLiteral("Temperature %1").arg(s), celsius,
                            QStringLiteral("temperature") });
    // Only the cells the pack has get an entity, although the payload may hold more cell columns.
    // This is why MqttBridge announces a pack again when its cell count changes.
    for (int c = 1; c <= pack.cells; ++c)
        sensors.push_back(
            { cellColumn(c), QStringLiteral("Cell %1").arg(c), volt, QStringLiteral("voltage") });
    sensors.push_back({ QStringLiteral("Cell_Diff_mV"), QStringLiteral("Cell spread"), QStringLiteral("mV"),
                        QStringLiteral("voltage") });
    sensors.push_back({ QStringLiteral("CycleNum"), QStringLiteral("Cycles"), QString(), {} });
    sensors.push_back(
        { QStringLiteral("Capacity"), QStringLiteral("Full capacity"), QStringLiteral("Ah"), {} });
    sensors.push_back(
        { QStringLiteral("Remaining"), QStringLiteral("Remaining capacity"), QStringLiteral("Ah"), {} });

    const QString node = discoveryNode(topicPrefix, pack);
    const QString state = stateTopic(topicPrefix, pack.port, pack.pack);
    // Repeated in each config: Home Assistant joins entities with the same identifier into one
    // device.
    QJsonObject device {
        { QStringLiteral("identifiers"), QJsonArray { node } },
        { QStringLiteral("name"), QStringLiteral("Pack ") + pack.pack + QStringLiteral(" on ") + pack.port },
        { QStringLiteral("manufacturer"), QStringLiteral("CELLVANE") },
    };
    // Details the pack did not report are left out instead of being shown blank. The serial is
    // also empty when MqttBridge found its node in use by another pack.
    if (!pack.model.isEmpty())
        device.insert(QStringLiteral("model"), pack.model);
    if (!pack.version.isEmpty())
        device.insert(QStringLiteral("sw_version"), pack.version);
    if (!pack.serial.isEmpty())
        device.insert(QStringLiteral("serial_number"), pack.serial);
    // Both topics must say online, as the mode "all" below demands. The station's topic covers the
    // case where the station itself is gone and can no longer report its packs offline.
    const QJsonArray availability {
        QJsonObject { { QStringLiteral("topic"), stationStatusTopic(topicPrefix) } },
        QJsonObject { { QStringLiteral("topic"), availabilityTopic(topicPrefix, pack.port, pack.pack) } },
    };
    // Holds what all entities of the pack have in common; callers add the unit, class or options.
    // It captures by reference, so it may only be used while this call runs.
    const auto config = [&](const QString &component, const QString &field, const QString &name,
                            const QString &valueTemplate) {
        // The unique id has to stay the same between runs, or Home Assistant would create a second
        // entity.
        const QString id = node + u'_' + field.toLower();
        return QJsonObject {
            { QStringLiteral("name"), name },
            { QStringLiteral("unique_id"), id },
            { QStringLiteral("default_entity_id"), component + u'.' + id },
            { QStringLiteral("origin"), origin() },
            { QStringLiteral("state_topic"), state },
            { QStringLiteral("value_template"), valueTemplate },
            { QStringLiteral("availability"), availability },
            { QStringLiteral("availability_mode"), QStringLiteral("all") },
            { QStringLiteral("device"), device },
        };
    };
    // The node stands as a level of its own between slashes, which MqttBridge relies on when it
    // searches the topics already announced.
    const auto topic = [&](const QString &component, const QString &field) {
        return discoveryPrefix + u'/' + component + u'/' + node + u'/' + field.toLower()
            + QStringLiteral("/config");
    };

    std::vector<Message> messages;
    for (const Sensor &s : sensors) {
        // For SOC the template is {{ value_json.SOC }}, which picks that field from the shared
        // state payload.
        QJsonObject json = config(QStringLiteral("sensor"), s.field, s.name,
                                  QStringLiteral("{{ value_json.") + s.field + QStringLiteral(" }}"));
        if (!s.unit.isEmpty())
            json.insert(QStringLiteral("unit_of_measurement"), s.unit);
        // The cycle count only grows, so a drop is to be taken as a counter reset; the other
        // figures go up and down.
        json.insert(QStringLiteral("state_class"),
                    s.field == u"CycleNum" ? QStringLiteral("total_increasing")
                                           : QStringLiteral("measurement"));
        if (!s.deviceClass.isEmpty())
            json.insert(QStringLiteral("device_class"), s.deviceClass);
        messages.push_back(
            { topic(QStringLiteral("sensor"), s.field), QJsonDocument(json).toJson(QJsonDocument::Compact) });
    }
    {
        // A text state, so it gets neither a unit nor a state class, which Home Assistant does not
        // accept together with the class enum.
        QJsonObject json = config(QStringLiteral("sensor"), QStringLiteral("Pack_State"),
                                  QStringLiteral("State"), QStringLiteral("{{ value_json.Pack_State }}"));
        json.insert(QStringLiteral("device_class"), QStringLiteral("enum"));
        QJsonArray options;
        // Must cover every text machineState() can return, because Home Assistant rejects an enum
        // state that is not listed. The -1 adds "unknown".
        for (int code : { 0, 1, 2, 4, 8, 32, -1 })
            options.append(machineState(code));
        json.insert(QStringLiteral("options"), options);
        messages.push_back({ topic(QStringLiteral("sensor"), QStringLiteral("Pack_State")),
                             QJsonDocument(json).toJson(QJsonDocument::Compact) });
    }
    // The two summary flags use the same template and class as the single lamps, so they go
    // through one loop.
    LampNames flags { { QStringLiteral("Alarm"), QStringLiteral("Alarm") },
                      { QStringLiteral("Protected"), QStringLiteral("Protection") } };
    flags += lamps;
    for (const auto &[field, name] : std::as_const(flags)) {
        // A binary sensor expects ON or OFF by default, while the payload holds true or false. A
        // lamp field that was left out also gives OFF.
        QJsonObject json
            = config(QStringLiteral("binary_sensor"), field, name,
                     QStringLiteral("{{ 'ON' if value_json.") + field + QStringLiteral(" else 'OFF' }}"));
        json.insert(QStringLiteral("device_class"), QStringLiteral("problem"));
        messages.push_back({ topic(QStringLiteral("binary_sensor"), field),
                             QJsonDocument(json).toJson(QJsonDocument::Compact) });
    }
    // Built apart from the flags because Heater is a text in the payload: a bare truth test would
    // take any non-empty text as on. Only the exact text On counts.
    QJsonObject heater
        = config(QStringLiteral("binary_sensor"), QStringLiteral("Heater"), QStringLiteral("Heater"),
                 QStringLiteral("{{ 'ON' if value_json.Heater == 'On' else 'OFF' }}"));
    heater.insert(QStringLiteral("device_class"), QStringLiteral("heat"));
    messages.push_back({ topic(QStringLiteral("binary_sensor"), QStringLiteral("Heater")),
                         QJsonDocument(heater).toJson(QJsonDocument::Compact) });
    return messages;
}

QJsonObject stationDiagnostics(const StationFigures &figures, const QDateTime &time)
{
    QJsonObject ports;
    for (const auto &[port, f] : figures.ports) {
        // The cleaned port name is the key that the templates of stationDiscovery() look up. With
        // 3 timeouts and 1 CRC error link_errors is 4; polls that found the port unavailable are
        // counted apart from it.
        ports.insert(portLevel(port),
                     QJsonObject {
                         { QStringLiteral("polls"), qint64(f.polls) },
                         { QStringLiteral("replies"), qint64(f.replies) },
                         { QStringLiteral("timeouts"), qint64(f.timeouts) },
                         { QStringLiteral("crc_errors"), qint64(f.crcErrors) },
                         { QStringLiteral("exceptions"), qint64(f.exceptions) },
                         { QStringLiteral("malformed"), qint64(f.malformed) },
                         { QStringLiteral("link_errors"),
                           qint64(f.timeouts + f.crcErrors + f.exceptions + f.malformed) },
                         { QStringLiteral("port_unavailable"), qint64(f.portUnavailable) },
                     });
    }
    // 120 rows in the journal and 5 in memory only give 125 waiting. The 5 are also reported
    // alone, because the recording problem sensor depends on them.
    return {
        { QStringLiteral("rows_waiting"), figures.rowsJournaled + figures.rowsMemoryOnly },
        { QStringLiteral("rows_memory_only"), figures.rowsMemoryOnly },
        { QStringLiteral("rows_lost"), figures.rowsLost },
        { QStringLiteral("recording"), figures.storing },
        { QStringLiteral("ports"), ports },
        { QStringLiteral("time"), time.toUTC().toString(Qt::ISODate) },
    };
}

std::vector<Message> stationDiscovery(const QString &discoveryPrefix, const QString &topicPrefix,
                                      const QString &stationName, const QStringList &ports)
{
    // The topic prefix identifies the station. The host name appears only in the shown name, so
    // renaming the machine keeps the same device.
    const QString node = idText(QStringLiteral("cellvane_") + topicPrefix + QStringLiteral("_station"));
    const QString state = stationDiagnosticsTopic(topicPrefix);
    const QJsonObject device {
        { QStringLiteral("identifiers"), QJsonArray { node } },
        { QStringLiteral("name"), QStringLiteral("CELLVANE station ") + stationName },
        { QStringLiteral("manufacturer"), QStringLiteral("CELLVANE") },
    };
    std::vector<Message> messages;
    // The extra fields are taken by value, so the shared rows object below stays unchanged and can
    // be used twice.
    const auto add = [&](const QString &component, const QString &field, const QString &name,
                         const QString &valueTemplate, QJsonObject extra) {
        // The field can contain a port name with characters that ids do not allow, so it is
        // cleaned here and again for the topic.
        const QString id = node + u'_' + idText(field).toLower();
        extra.insert(QStringLiteral("name"), name);
        extra.insert(QStringLiteral("unique_id"), id);
        extra.insert(QStringLiteral("default_entity_id"), component + u'.' + id);
        extra.insert(QStringLiteral("state_topic"), state);
        extra.insert(QStringLiteral("value_template"), valueTemplate);
        extra.insert(QStringLiteral("availability_topic"), stationStatusTopic(topicPrefix));
        extra.insert(QStringLiteral("entity_category"), QStringLiteral("diagnostic"));
        extra.insert(QStringLiteral("device"), device);
        extra.insert(QStringLiteral("origin"), origin());
        messages.push_back({ discoveryPrefix + u'/' + component + u'/' + node + u'/' + idText(field).toLower()
                                 + QStringLiteral("/config"),
                             QJsonDocument(extra).toJson(QJsonDocument::Compact) });
    };
    const QJsonObject rows { { QStringLiteral("state_class"), QStringLiteral("measurement") },
                             { QStringLiteral("unit_of_measurement"), QStringLiteral("rows") } };
    add(QStringLiteral("sensor"), QStringLiteral("rows_waiting"),
        QStringLiteral("Rows waiting for the database"), QStringLiteral("{{ value_json.rows_waiting }}"),
        rows);
    add(QStringLiteral("sensor"), QStringLiteral("rows_lost"), QStringLiteral("Rows lost"),
        QStringLiteral("{{ value_json.rows_lost }}"), rows);
    // OFF needs both conditions: the database takes rows and none is held in memory only. Rows
    // waiting in the journal alone are not a problem.
    add(QStringLiteral("binary_sensor"), QStringLiteral("recording_problem"),
        QStringLiteral("Recording problem"),
        QStringLiteral("{{ 'OFF' if value_json.recording and value_json.rows_memory_only == 0 else 'ON' }}"),
        { { QStringLiteral("device_class"), QStringLiteral("problem") } });
    for (const QString &port : ports) {
        const QString level = portLevel(port);
        // The key stands in single quotes in the template, so an apostrophe in a port name must be
        // escaped. Backslashes are doubled first; the other way round, those added for apostrophes
        // would be doubled as well.
        QString quoted = level;
        quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
        // The template uses the port level before idText(), exactly as stationDiagnostics() writes
        // it; only the id is cleaned further. Subscript brackets are used because a port name need
        // not be a valid attribute name. A total that falls back after a restart is treated as a
        // counter reset.
        add(QStringLiteral("sensor"), QStringLiteral("link_errors_") + level,
            QStringLiteral("Link errors ") + port,
            QStringLiteral("{{ value_json.ports['") + quoted + QStringLiteral("'].link_errors }}"),
            { { QStringLiteral("state_class"), QStringLiteral("total_increasing") } });
    }
    return messages;
}

} // namespace MqttMessages
