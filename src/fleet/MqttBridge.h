#pragma once

#include "engine/LinkFigures.h"
#include "fleet/MqttMessages.h"
#include "fleet/MqttPublisher.h"
#include "storage/HistoryRecorder.h"
#include "storage/HistoryRow.h"

#include <QObject>
#include <QStringList>
#include <map>
#include <optional>

class DecodedValues;
class Engine;

// Publishes every poll of an engine over MQTT: the pack's state, its availability when it changes, and
// its discovery configs when its cell count or identity changes; after each tick the station's diagnostics
// (rows waiting and lost, each port's link errors). Lives in the engine's thread as its
// child, so the window and the command-line tool publish alike; the network work is the publisher's.
class MqttBridge : public QObject
{
    Q_OBJECT
public:
    MqttBridge(const MqttSettings &settings, Engine &engine);
    // Every pack offline, then the station.
    ~MqttBridge() override;

    MqttPublisher &publisher() { return m_publisher; }
    // Connects in the background; false when the settings cannot work (message says why).
    bool start() { return m_publisher.start(); }

Q_SIGNALS:
    void message(const QString &text, bool trouble);

private:
    struct Pack
    {
        QString port;
        QString pack;
        HistoryRow row; // the last answered poll
        int cells = 16;
        int stateCode = -1; // the status word's low byte, -1 when it could not be decoded
        std::optional<bool> online;
        QStringList discovered; // cells, model, version and serial the discovery configs were sent for
        QStringList configTopics; // where they were sent: those a new identity does not reuse are removed
    };

    void packValues(const DecodedValues &values, const HistoryRow &row);
    void packPolled(const QString &port, const QString &pack, bool offline);
    Pack &packOf(const QString &port, const QString &pack);
    void publishStation(const HistoryRecorder::Summary &rows);

    MqttPublisher m_publisher;
    MqttMessages::LampNames m_lamps; // English names of the lamps, for Home Assistant
    std::map<std::pair<QString, int>, Pack> m_packs;
    std::map<std::pair<QString, QString>, LinkFigures> m_links; // each pack's figures since the start
    // The ports the station's discovery configs were sent for; none sent yet when empty.
    std::optional<QStringList> m_stationPorts;
};
