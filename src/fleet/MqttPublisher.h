#pragma once

#include "fleet/MqttSettings.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>
#include <map>
#include <thread>

struct mosquitto;

// One connection to the broker, run by a network thread of its own: publish() only queues, so it never
// waits on the network. Every message is retained at QoS 1; the newest payload of each topic is kept (a
// bounded number of topics) and sent again on every connect, so a broker that was away or restarted
// without its store gets the newest states at once. Whatever goes wrong on the way to the broker (a host
// name that does not resolve, a refused or lost connection, a failed TLS handshake) is told once and tried
// again with back-off for as long as the publisher lives; the station's last will marks it offline when it
// vanishes.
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

    // Starts the network thread; false only when the client cannot be set up at all (message says why).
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
    // What keeps the station from the broker; each is told once until a connect succeeds.
    enum Trouble : unsigned { Unresolved = 1, Unreachable = 2, Refused = 4, Tls = 8 };

    static void onConnect(mosquitto *client, void *self, int code);
    static void onDisconnect(mosquitto *client, void *self, int code);
    static void onLog(mosquitto *client, void *self, int level, const char *text);
    void connected(int code);
    void disconnected(int code);
    // The network thread: connects, serves the connection until it ends, waits and connects again.
    void run();
    // Runs the library's loop on a connection being made or made; returns the code that ended it.
    int serve();
    // Waits out the back-off; false when the publisher is stopping.
    bool pause(unsigned seconds);
    bool stopping() const;
    // Network thread only.
    void tell(Trouble kind, const QString &text);
    // Why a connection could not be made or ended before it was up: a library code and errno.
    void tellFailure(int code, int error);
    QString libraryError() const;
    // Under m_mutex.
    void send(const QString &topic, const QByteArray &payload);
    void keep(const QString &topic, const QByteArray &payload);

    MqttSettings m_settings;
    mosquitto *m_client = nullptr;
    std::thread m_thread;
    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    QHash<QString, Kept> m_kept;
    std::map<quint64, QString> m_keptOrder;
    quint64 m_nextOrder = 0;
    bool m_connected = false;
    bool m_stopping = false;
    quint64 m_connects = 0;
    // The network thread's own: the troubles told since the last connect.
    unsigned m_told = 0;
    // The library's last error line (the TLS handshake's reason); the library may log from any thread.
    mutable QMutex m_logMutex;
    QString m_libraryError;
};
