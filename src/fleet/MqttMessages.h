#pragma once

#include "engine/LinkFigures.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

class HistoryRow;
class Language;

// Topics and payloads of the live states: <prefix>/<port>/<pack>/state with one JSON object per poll,
// <prefix>/<port>/<pack>/availability, <prefix>/status for the station (its last will),
// <prefix>/station/diagnostics, and the Home Assistant discovery configs of each pack and of the station.
namespace MqttMessages {

struct Message
{
    QString topic;
    QByteArray payload;
};

// The port's name as one topic level: path separators (and the topic wildcards) become underscores.
QString portLevel(const QString &port);
QString stationStatusTopic(const QString &prefix);
QString stateTopic(const QString &prefix, const QString &port, const QString &pack);
QString availabilityTopic(const QString &prefix, const QString &port, const QString &pack);
QString stationDiagnosticsTopic(const QString &prefix);

QByteArray onlineText(bool online);

// The pack's state: every WorkTable column of the row under its column name (figures as JSON numbers,
// a figure no reply carried left out), the lowest and highest of the first `cells` cells
// (Vol_Cell_Min, Vol_Cell_Max), whether an alarm or a protection is active (Alarm, Protected), online and the
// time.
// Also each alarm, protection and fault lamp of the live page as Alarm01..Alarm14, Protection01..14 and
// Fault01..04 (true when set) and the spread of the cells in mV (Cell_Diff_mV).
QJsonObject state(const HistoryRow &row, int cells, bool online, const QDateTime &time);
// The pack's state code (the status word's low byte) for machines: idle, charging, discharging,
// protection, fault, sleep or unknown.
QString machineState(int code);

// The names of the alarm, protection and fault lamps by their state fields (Alarm01 ...).
using LampNames = QList<QPair<QString, QString>>;
// "Alarm: Pack Overvoltage" ... from the language file's captions (the built-in ones where it has none).
LampNames lampNames(const Language &english);

struct PackIdentity
{
    QString port;
    QString pack;
    int cells = 16;
    QString model;
    QString version;
    QString serial;
};

// The id of the pack's device and the base of its entities' ids: on its serial number once it is known,
// before that on the topic prefix, port and address.
QString discoveryNode(const QString &topicPrefix, const PackIdentity &pack);

// Sensors (pack voltage, current, SOC, SOH, lowest and highest cell, cell spread, temperatures, each cell,
// cycles, capacities, state) and binary sensors (alarm, protection, heater, each lamp) of one pack,
// retained under the discovery prefix.
std::vector<Message> discovery(const QString &discoveryPrefix, const QString &topicPrefix,
                               const PackIdentity &pack, const LampNames &lamps);

// How the station records and how its lines fare: rows waiting for the database (in the journal and in
// memory only), rows lost this run, whether the database takes rows, and per port the polls of its packs
// since the start and how those that failed ended.
struct StationFigures
{
    qint64 rowsJournaled = 0;
    qint64 rowsMemoryOnly = 0;
    qint64 rowsLost = 0;
    bool storing = true;
    std::map<QString, LinkFigures> ports; // summed over each port's packs
};
QJsonObject stationDiagnostics(const StationFigures &figures, const QDateTime &time);
// The station as a device of its own: rows waiting, rows lost, a recording problem, and each port's
// link errors (every failed poll that was sent).
std::vector<Message> stationDiscovery(const QString &discoveryPrefix, const QString &topicPrefix,
                                      const QString &stationName, const QStringList &ports);

} // namespace MqttMessages
