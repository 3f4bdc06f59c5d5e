/*
 * Turns the engine's signals into MQTT messages. A decoded row is only stored when it arrives; the
 * packPolled signal then sends availability, discovery configs and state, in that order, from
 * whatever is stored, so a row must come before its packPolled to be in that state. Link figures
 * are likewise only collected, and go out summed per port when rowsPutAway fires. What was last
 * announced is remembered for each pack and for the station, so configs are sent again only on a
 * change.
 */
#include "fleet/MqttBridge.h"

#include "base/Language.h"
#include "engine/Engine.h"
#include "fleet/MqttMessages.h"
#include "pack/RegisterMap.h"

#include <QJsonDocument>
#include <QSysInfo>
#include <algorithm>

MqttBridge::MqttBridge(const MqttSettings &settings, Engine &engine)
    : QObject(&engine)
    , m_publisher(settings)
    , m_lamps(MqttMessages::lampNames(Language(engine.programDir(), QStringLiteral("English"))))
{
    connect(&m_publisher, &MqttPublisher::message, this, &MqttBridge::message);
    connect(&engine, &Engine::packRow, this, &MqttBridge::packValues);
    connect(&engine, &Engine::packPolled, this,
            [this](const QString &port, const QString &pack, bool, bool offline, int) {
                packPolled(port, pack, offline);
            });
    connect(&engine, &Engine::linkFiguresChanged, this,
            [this](const QString &port, const QString &pack, const LinkFigures &figures) {
                // An empty port is the signal to forget the figures of all packs; otherwise the
                // new figures replace the pack's old ones, so they must be running totals.
                if (port.isEmpty())
                    m_links.clear();
                else
                    m_links[{ port, pack }] = figures;
            });
    connect(&engine, &Engine::rowsPutAway, this, &MqttBridge::publishStation);
}

MqttBridge::~MqttBridge()
{
    // Only packs last announced as online need the message. The publisher is a member, so it still
    // exists while this body runs.
    const QString &prefix = m_publisher.settings().topicPrefix;
    for (const auto &[key, pack] : m_packs) {
        if (pack.online.value_or(false))
            m_publisher.publish(MqttMessages::availabilityTopic(prefix, pack.port, pack.pack),
                                MqttMessages::onlineText(false));
    }
}

MqttBridge::Pack &MqttBridge::packOf(const QString &port, const QString &pack)
{
    // "3" and "03" are the same bus address.
    const int address = pack.trimmed().toInt();
    // " 03 " and "3" both give 3 and so share one entry; text that is not a number gives 0.
    const std::pair<QString, int> key { port, address };
    // An existing entry is left as it is. References into a std::map stay valid when other packs
    // are added, so callers may hold the result.
    auto [it, added] = m_packs.try_emplace(key);
    if (added) {
        it->second.port = port;
        it->second.pack = QString::number(address);
    }
    return it->second;
}

void MqttBridge::packValues(const DecodedValues &values, const HistoryRow &row)
{
    Pack &pack = packOf(values.originPort(), values.originPack());
    pack.row = row;
    const DecodedValues::Figure word = values.statusWord();
    // A word of 0x0104 gives 4, which machineState() turns into "protection".
    pack.stateCode = word ? int(*word & 0xFF) : -1;
    const qint64 cells = values.seriesCells().value_or(0);
    // A missing or out-of-range cell count falls back to the full number of cells.
    pack.cells = cells >= 1 && cells <= RegisterMap::CellCount ? int(cells) : RegisterMap::CellCount;
}

void MqttBridge::packPolled(const QString &port, const QString &packId, bool offline)
{
    Pack &pack = packOf(port, packId);
    const QString &prefix = m_publisher.settings().topicPrefix;
    const bool online = !offline;
    // An optional without a value differs from both true and false, so the first poll announces
    // the pack even when it is offline.
    if (pack.online != online) {
        pack.online = online;
        m_publisher.publish(MqttMessages::availabilityTopic(prefix, pack.port, pack.pack),
                            MqttMessages::onlineText(online));
    }
    if (!pack.row.isEmpty()) {
        // The identity columns close the row.
        const QStringList identity { QString::number(pack.cells), pack.row.model(), pack.row.version(),
                                     pack.row.serial() };
        if (identity != pack.discovered) {
            pack.discovered = identity;
            // Two positions reporting one serial number (packs swapped, or a blank serial) must not share a
            // device: the second goes by its port and address.
            const QString node = MqttMessages::discoveryNode(
                prefix, { pack.port, pack.pack, pack.cells, identity.at(1), identity.at(2), identity.at(3) });
            // The slashes make the node match as a whole topic level: a node ending in 12 is not
            // found in one ending in 123. The pack that announced the node first keeps it.
            const bool taken = std::any_of(m_packs.cbegin(), m_packs.cend(), [&](const auto &other) {
                return &other.second != &pack
                    && std::any_of(
                        other.second.configTopics.cbegin(), other.second.configTopics.cend(),
                        [&node](const QString &topic) { return topic.contains(u'/' + node + u'/'); });
            });
            // An empty serial makes discoveryNode() build the node from port and address.
            const MqttMessages::PackIdentity id { pack.port,      pack.pack,
                                                  pack.cells,     identity.at(1),
                                                  identity.at(2), taken ? QString() : identity.at(3) };
            QStringList topics;
            for (const MqttMessages::Message &m :
                 MqttMessages::discovery(m_publisher.settings().discoveryPrefix, prefix, id, m_lamps)) {
                m_publisher.publish(m.topic, m.payload);
                topics << m.topic;
            }
            // A pack now known by its serial number (or with fewer cells) leaves no stale entity behind: an
            // empty retained config removes it from Home Assistant.
            for (const QString &topic : std::as_const(pack.configTopics)) {
                const bool inUse = std::any_of(m_packs.cbegin(), m_packs.cend(), [&](const auto &other) {
                    return &other.second != &pack && other.second.configTopics.contains(topic);
                });
                // Going from 16 cells to 15 drops the topic of cell 16. A topic another pack has
                // announced is kept, or that pack would lose its entity.
                if (!topics.contains(topic) && !inUse)
                    m_publisher.publish(topic, {});
            }
            // Replaced only now, because the loop above needs the old list.
            pack.configTopics = topics;
        }
    }
    // Sent after an offline poll too, with the stored row and online set to false.
    QJsonObject state = MqttMessages::state(pack.row, pack.cells, online, QDateTime::currentDateTimeUtc());
    state.insert(QStringLiteral("Pack_State"), MqttMessages::machineState(pack.stateCode));
    m_publisher.publish(MqttMessages::stateTopic(prefix, pack.port, pack.pack),
                        QJsonDocument(state).toJson(QJsonDocument::Compact));
}

void MqttBridge::publishStation(const HistoryRecorder::Summary &rows)
{
    MqttMessages::StationFigures station { rows.journaled, rows.memoryOnly, rows.lost, rows.storing, {} };
    for (const auto &[key, figures] : m_links) {
        // Two packs on one port with 10 polls each give that port 20.
        LinkFigures &sum = station.ports[key.first];
        sum.polls += figures.polls;
        sum.replies += figures.replies;
        sum.timeouts += figures.timeouts;
        sum.crcErrors += figures.crcErrors;
        sum.exceptions += figures.exceptions;
        sum.malformed += figures.malformed;
        sum.portUnavailable += figures.portUnavailable;
    }
    const QString &prefix = m_publisher.settings().topicPrefix;
    QStringList ports;
    for (const auto &[port, figures] : station.ports)
        ports << port;
    // Map keys come sorted, so arrival order makes no difference. With nothing sent yet even an
    // empty list differs, so the station is announced before it has a port.
    if (ports != m_stationPorts) {
        m_stationPorts = ports;
        for (const MqttMessages::Message &m : MqttMessages::stationDiscovery(
                 m_publisher.settings().discoveryPrefix, prefix, QSysInfo::machineHostName(), ports))
            m_publisher.publish(m.topic, m.payload);
    }
    m_publisher.publish(
        MqttMessages::stationDiagnosticsTopic(prefix),
        QJsonDocument(MqttMessages::stationDiagnostics(station, QDateTime::currentDateTimeUtc()))
            .toJson(QJsonDocument::Compact));
}
