#include "fleet/MqttPublisher.h"

#include "fleet/MqttMessages.h"

#include <QLoggingCategory>
#include <mosquitto.h>
#include <mutex>

Q_LOGGING_CATEGORY(lcMqtt, "cellvane.mqtt")

namespace {

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString errorText(int code)
{
    return QString::fromUtf8(mosquitto_strerror(code));
}

} // namespace

MqttPublisher::MqttPublisher(const MqttSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    initLibrary();
}

MqttPublisher::~MqttPublisher()
{
    if (!m_client)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        // A clean disconnect sends no last will: say it ourselves, ahead of the disconnect.
        if (m_connected)
            send(MqttMessages::stationStatusTopic(m_settings.topicPrefix), MqttMessages::onlineText(false));
    }
    mosquitto_disconnect(m_client);
    if (m_threadRunning)
        mosquitto_loop_stop(m_client, false);
    mosquitto_destroy(m_client);
}

bool MqttPublisher::start()
{
    if (m_client)
        return true;
    const QString server = m_settings.server();
    m_client = mosquitto_new(m_settings.clientId.toUtf8().constData(), true, this);
    if (!m_client) {
        Q_EMIT message(QStringLiteral("MQTT: cannot create a client"), true);
        return false;
    }
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_client, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(m_client, &MqttPublisher::onDisconnect);
    mosquitto_reconnect_delay_set(m_client, ReconnectMinSeconds, ReconnectMaxSeconds, true);
    const QByteArray will = MqttMessages::stationStatusTopic(m_settings.topicPrefix).toUtf8();
    const QByteArray offline = MqttMessages::onlineText(false);
    mosquitto_will_set(m_client, will.constData(), int(offline.size()), offline.constData(), 1, true);
    if (!m_settings.user.isEmpty()) {
        const SecretSource::Result password = m_settings.password().read();
        if (!password.error.isEmpty())
            Q_EMIT message(QStringLiteral("MQTT: ") + password.error
                               + QStringLiteral("; connecting without a password"),
                           true);
        const QByteArray user = m_settings.user.toUtf8();
        const QByteArray secret = password.value.toUtf8();
        mosquitto_username_pw_set(m_client, user.constData(),
                                  password.value.isEmpty() ? nullptr : secret.constData());
    }
    if (!m_settings.caFile.isEmpty()) {
        const int rc = mosquitto_tls_set(m_client, m_settings.caFile.toUtf8().constData(), nullptr, nullptr,
                                         nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            Q_EMIT message(QStringLiteral("MQTT: cannot use the certificate authority ") + m_settings.caFile
                               + QStringLiteral(": ") + errorText(rc),
                           true);
            return false;
        }
    }
    const int rc = mosquitto_connect_async(m_client, m_settings.host.toUtf8().constData(), m_settings.port,
                                           KeepAliveSeconds);
    if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_EAI) {
        Q_EMIT message(
            QStringLiteral("MQTT: cannot connect to ") + server + QStringLiteral(": ") + errorText(rc), true);
        return false;
    }
    if (rc != MOSQ_ERR_SUCCESS)
        Q_EMIT message(QStringLiteral("MQTT: cannot reach ") + server + QStringLiteral(" (") + errorText(rc)
                           + QStringLiteral("); trying again, the newest states are kept meanwhile"),
                       true);
    // The network thread connects, reconnects with back-off and writes what publish() queued.
    const int loop = mosquitto_loop_start(m_client);
    if (loop != MOSQ_ERR_SUCCESS) {
        Q_EMIT message(QStringLiteral("MQTT: cannot start the network thread: ") + errorText(loop), true);
        return false;
    }
    m_threadRunning = true;
    return true;
}

void MqttPublisher::onConnect(mosquitto *, void *self, int code)
{
    static_cast<MqttPublisher *>(self)->connected(code);
}

void MqttPublisher::onDisconnect(mosquitto *, void *self, int code)
{
    static_cast<MqttPublisher *>(self)->disconnected(code);
}

void MqttPublisher::connected(int code)
{
    if (code != 0) {
        bool tell = false;
        {
            QMutexLocker lock(&m_mutex);
            tell = !m_toldRefusal;
            m_toldRefusal = true;
        }
        if (tell) {
            QString text = QStringLiteral("MQTT: ") + m_settings.server()
                + QStringLiteral(" refused the connection: ")
                + QString::fromUtf8(mosquitto_connack_string(code));
            if (code == 4 || code == 5)
                text += QStringLiteral(
                    " (check User and the password in PasswordFile or CELLVANE_MQTT_PASSWORD)");
            Q_EMIT message(text + QStringLiteral("; trying again"), true);
        }
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_connected = true;
        m_toldRefusal = false;
        send(MqttMessages::stationStatusTopic(m_settings.topicPrefix), MqttMessages::onlineText(true));
        for (const auto &[order, topic] : m_keptOrder)
            send(topic, m_kept.value(topic).payload);
    }
    Q_EMIT message(QStringLiteral("MQTT: connected to ") + m_settings.server(), false);
    Q_EMIT connectedChanged(true);
}

void MqttPublisher::disconnected(int code)
{
    bool wasConnected = false;
    bool stopping = false;
    {
        QMutexLocker lock(&m_mutex);
        wasConnected = m_connected;
        m_connected = false;
        stopping = m_stopping;
    }
    if (!wasConnected)
        return;
    if (!stopping)
        Q_EMIT message(QStringLiteral("MQTT: connection to ") + m_settings.server()
                           + QStringLiteral(" lost (") + errorText(code)
                           + QStringLiteral("); connecting again, the newest states are kept meanwhile"),
                       true);
    Q_EMIT connectedChanged(false);
}

void MqttPublisher::publish(const QString &topic, const QByteArray &payload)
{
    QMutexLocker lock(&m_mutex);
    keep(topic, payload);
    if (m_connected)
        send(topic, payload);
}

void MqttPublisher::keep(const QString &topic, const QByteArray &payload)
{
    const auto found = m_kept.find(topic);
    if (found != m_kept.end())
        m_keptOrder.erase(found->order);
    const quint64 order = m_nextOrder++;
    m_kept.insert(topic, { payload, order });
    m_keptOrder.emplace(order, topic);
    while (m_kept.size() > MaxKeptTopics) {
        m_kept.remove(m_keptOrder.begin()->second);
        m_keptOrder.erase(m_keptOrder.begin());
    }
}

void MqttPublisher::send(const QString &topic, const QByteArray &payload)
{
    if (!m_client)
        return;
    const int rc = mosquitto_publish(m_client, nullptr, topic.toUtf8().constData(), int(payload.size()),
                                     payload.constData(), 1, true);
    // Not connected after all: the kept copy goes out with the next connect.
    if (rc != MOSQ_ERR_SUCCESS)
        qCDebug(lcMqtt).noquote() << "publish to" << topic << "deferred:" << errorText(rc);
}

bool MqttPublisher::isConnected() const
{
    QMutexLocker lock(&m_mutex);
    return m_connected;
}

qsizetype MqttPublisher::keptTopics() const
{
    QMutexLocker lock(&m_mutex);
    return m_kept.size();
}
