#pragma once

#include "fleet/MqttSettings.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <map>

struct mosquitto;

// One connection to the broker, run by libmosquitto's own network thread: publish() only queues, so it
// never waits on the network. Every message is retained at QoS 1; the newest payload of each topic is
// kept (a bounded number of topics) and sent again on every connect, so a broker that was away or
// restarted without its store gets the newest states at once. Reconnects with back-off; the station's
// last will marks it offline when it vanishes.
class MqttPublisher : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype MaxKeptTopics = 8192;
    static constexpr int KeepAliveSeconds = 30;
    static constexpr unsigned ReconnectMinSeconds = 1;
    static constexpr unsigned ReconnectMaxSeconds = 30;

    explicit MqttPublisher(const MqttSettings &settings, QObject *parent = nullptr);
    // Marks the station offline, disconnects and ends the network thread.
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher &) = delete;
    MqttPublisher &operator=(const MqttPublisher &) = delete;

    // Starts connecting; false when the client cannot be set up at all (message says why).
    bool start();
    void publish(const QString &topic, const QByteArray &payload);

    bool isConnected() const;
    qsizetype keptTopics() const;
    const MqttSettings &settings() const { return m_settings; }

Q_SIGNALS:
    // Emitted from the network thread.
    void connectedChanged(bool connected);
    // What the operator should know about the connection; never carries the password.
    void message(const QString &text, bool trouble);

private:
    struct Kept
    {
        QByteArray payload;
        quint64 order = 0;
    };

    static void onConnect(mosquitto *client, void *self, int code);
    static void onDisconnect(mosquitto *client, void *self, int code);
    void connected(int code);
    void disconnected(int code);
    // Under m_mutex.
    void send(const QString &topic, const QByteArray &payload);
    void keep(const QString &topic, const QByteArray &payload);

    MqttSettings m_settings;
    mosquitto *m_client = nullptr;
    bool m_threadRunning = false;
    mutable QMutex m_mutex;
    QHash<QString, Kept> m_kept;
    std::map<quint64, QString> m_keptOrder;
    quint64 m_nextOrder = 0;
    bool m_connected = false;
    bool m_toldRefusal = false;
    bool m_stopping = false;
};
