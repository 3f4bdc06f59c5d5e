/*
 * Runs a libmosquitto client on a thread of its own and feeds it messages from other threads.
 * start() checks the settings, sets up the client and launches run(), which repeats connect,
 * serve() and pause() until the publisher stops. The library's callbacks end up in connected() and
 * disconnected(), which flip m_connected; connected() also replays what keep() stored. m_mutex
 * guards the connection state and the kept messages, m_logMutex only the library's last error
 * line. The destructor queues the offline status, wakes the thread and joins it before the client
 * is destroyed.
 */
#include "fleet/MqttPublisher.h"

#include "fleet/MqttMessages.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <mosquitto.h>
#include <mutex>

Q_LOGGING_CATEGORY(lcMqtt, "cellvane.mqtt")

namespace {

void initLibrary()
{
    // The library has to be initialised before its other functions are used; the flag makes this
    // happen once per process, however many publishers are constructed and from whichever threads.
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
        // The network thread can see m_stopping only after this lock is released, by which time
        // the offline status is already queued, so serve() cannot disconnect ahead of it.
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        // A clean disconnect sends no last will: say it ourselves, ahead of the disconnect.
        if (m_connected)
            send(MqttMessages::stationStatusTopic(m_settings.topicPrefix), MqttMessages::onlineText(false));
        m_wake.wakeAll();
    }
    // The network thread disconnects itself: the connection is only ever handled there.
    if (m_thread.joinable())
        m_thread.join();
    // Only after the join, since run() uses the client until it returns.
    mosquitto_destroy(m_client);
}

bool MqttPublisher::start()
{
    if (m_client)
        return true;
    // This check and the password check come before m_client is created, so after either fails a
    // later start() runs them again instead of returning at the top.
    if (const QString problem = m_settings.problem(); !problem.isEmpty()) {
        Q_EMIT message(QStringLiteral("MQTT: ") + problem + QStringLiteral("; nothing is published"), true);
        return false;
    }
    // A password file named but unreadable is a fault to mend, not a reason to try the broker without it.
    SecretSource::Result password;
    if (!m_settings.user.isEmpty()) {
        password = m_settings.password().read();
        if (!password.error.isEmpty()) {
            Q_EMIT message(
                QStringLiteral("MQTT: ") + password.error + QStringLiteral("; nothing is published"), true);
            return false;
        }
    }
    // Passing this as the user data is what lets the static callbacks find their publisher. The
    // true asks for a clean session: the broker keeps nothing for this client between connections,
    // and the replay in connected() makes up for it.
    m_client = mosquitto_new(m_settings.clientId.toUtf8().constData(), true, this);
    if (!m_client) {
        Q_EMIT message(QStringLiteral("MQTT: cannot create a client"), true);
        return false;
    }
    // publish() comes from other threads: the library guards its queues and wakes the network thread.
    mosquitto_threaded_set(m_client, true);
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_client, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(m_client, &MqttPublisher::onDisconnect);
    mosquitto_log_callback_set(m_client, &MqttPublisher::onLog);
    const QByteArray will = MqttMessages::stationStatusTopic(m_settings.topicPrefix).toUtf8();
    const QByteArray offline = MqttMessages::onlineText(false);
    // The will travels inside the connect request, so it has to be set before the thread starts
    // connecting. It is retained at QoS 1 on the same topic as the online status and so replaces
    // it.
    mosquitto_will_set(m_client, will.constData(), int(offline.size()), offline.constData(), 1, true);
    if (!m_settings.user.isEmpty()) {
        const QByteArray user = m_settings.user.toUtf8();
        const QByteArray secret = password.value.toUtf8();
        // A null password sends the user name alone, which is not the same as sending an empty
        // password.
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
    // Even the host name is looked up there: a slow or failing lookup never holds up the caller.
    m_thread = std::thread([this] { run(); });
    return true;
}

void MqttPublisher::run()
{
    const QByteArray host = m_settings.host.toUtf8();
    unsigned failures = 0;
    while (!stopping()) {
        // A count is compared rather than m_connected, because disconnected() has already cleared
        // that flag by the time serve() returns from a connection that had been up.
        const quint64 connectsBefore = [this] {
            QMutexLocker lock(&m_mutex);
            return m_connects;
        }();
        {
            // Clears what an earlier attempt logged, so that a TLS failure is not explained with
            // an old reason.
            QMutexLocker lock(&m_logMutex);
            m_libraryError.clear();
        }
        int rc = mosquitto_connect_async(m_client, host.constData(), m_settings.port, KeepAliveSeconds);
        // errno is saved at once, here and after serve(), because the calls that follow may
        // overwrite it before tellFailure() turns it into text.
        int error = errno;
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = serve();
            error = errno;
            if (stopping())
                break;
            QMutexLocker lock(&m_mutex);
            // A connection that was up starts the back-off afresh; its loss was told when it went.
            if (m_connects != connectsBefore) {
                failures = 0;
                rc = MOSQ_ERR_SUCCESS;
            }
        }
        if (rc != MOSQ_ERR_SUCCESS)
            tellFailure(rc, error);
        // Doubles from 1 s to the cap: failures 0, 1, 2, 3, 4 give 1, 2, 4, 8, 16 s, and from 5 on
        // 32 is cut to 30 s. Holding the shift at 5 keeps it valid however long the broker stays
        // away.
        const unsigned delay = std::min(ReconnectMaxSeconds, ReconnectMinSeconds << std::min(failures, 5u));
        ++failures;
        if (!pause(delay))
            break;
    }
}

void MqttPublisher::tellFailure(int code, int error)
{
    // Each case maps to its own Trouble bit, so a change of cause, say from a failed lookup to a
    // failed handshake, is still reported while a repeat of the same cause is not.
    const QString server = m_settings.server();
    const QString meanwhile = QStringLiteral("; trying again, the newest states are kept meanwhile");
    switch (code) {
    case MOSQ_ERR_CONN_REFUSED:
        // The broker's own reason was told as it came.
        return;
    case MOSQ_ERR_EAI:
        tell(Unresolved,
             QStringLiteral("MQTT: the broker's host name ") + m_settings.host
                 + QStringLiteral(" does not resolve") + meanwhile);
        return;
    case MOSQ_ERR_TLS:
        tell(Tls,
             QStringLiteral("MQTT: the TLS handshake with ") + server + QStringLiteral(" failed (")
                 + libraryError() + QStringLiteral("): check that CaFile ") + m_settings.caFile
                 + QStringLiteral(
                     " holds the authority that signed the broker's certificate and that Host is a "
                     "name the certificate is made out to")
                 + meanwhile);
        return;
    default:
        tell(Unreachable,
             QStringLiteral("MQTT: cannot reach ") + server + QStringLiteral(" (")
                 + (code == MOSQ_ERR_ERRNO ? qt_error_string(error) : errorText(code)) + u')' + meanwhile);
    }
}

int MqttPublisher::serve()
{
    // Long enough to idle, short enough to see a stop soon: publish() wakes the loop anyway.
    constexpr int LoopTimeoutMs = 250;
    // A broker that does not take the goodbye within this is left as it is.
    constexpr int GoodbyeMs = 2000;
    bool saidGoodbye = false;
    QDeadlineTimer goodbye;
    for (;;) {
        const int rc = mosquitto_loop(m_client, LoopTimeoutMs, 1);
        if (rc != MOSQ_ERR_SUCCESS)
            return rc;
        if (!stopping())
            continue;
        // The first pass after a stop sends the disconnect; later passes keep the loop running so
        // that queued messages can leave, until the library reports the end or the deadline
        // passes. The deadline is looked at once per loop, so the exit can come up to one loop
        // timeout late.
        if (!saidGoodbye) {
            saidGoodbye = true;
            goodbye.setRemainingTime(GoodbyeMs);
            // Written after the offline status queued ahead of it; the loop then ends with no connection.
            if (mosquitto_disconnect(m_client) != MOSQ_ERR_SUCCESS)
                return MOSQ_ERR_NO_CONN;
        } else if (goodbye.hasExpired()) {
            return MOSQ_ERR_NO_CONN;
        }
    }
}

bool MqttPublisher::pause(unsigned seconds)
{
    QMutexLocker lock(&m_mutex);
    const QDeadlineTimer until { std::chrono::seconds(seconds) };
    // The flag is tested under the same mutex the destructor sets it under, so a stop just before
    // the wait is not missed. wait() releases the mutex while it sleeps, and the loop absorbs
    // wake-ups that come without a stop.
    while (!m_stopping && !until.hasExpired())
        m_wake.wait(&m_mutex, until);
    return !m_stopping;
}

bool MqttPublisher::stopping() const
{
    // Takes m_mutex, which is not recursive, so callers must not hold it; pause() reads the flag
    // directly for that reason.
    QMutexLocker lock(&m_mutex);
    return m_stopping;
}

void MqttPublisher::tell(Trouble kind, const QString &text)
{
    if (m_told & kind)
        return;
    m_told |= kind;
    Q_EMIT message(text, true);
}

QString MqttPublisher::libraryError() const
{
    QMutexLocker lock(&m_logMutex);
    return m_libraryError.isEmpty() ? QStringLiteral("no reason given") : m_libraryError;
}

void MqttPublisher::onConnect(mosquitto *, void *self, int code)
{
    static_cast<MqttPublisher *>(self)->connected(code);
}

void MqttPublisher::onDisconnect(mosquitto *, void *self, int code)
{
    static_cast<MqttPublisher *>(self)->disconnected(code);
}

void MqttPublisher::onLog(mosquitto *, void *self, int level, const char *text)
{
    // Only errors: the library logs no password, and its chatter stays out.
    if (level != MOSQ_LOG_ERR || !text)
        return;
    auto *publisher = static_cast<MqttPublisher *>(self);
    // A mutex apart from m_mutex, because send() calls into the library with m_mutex held and the
    // library may log from there; locking m_mutex here would then deadlock.
    QMutexLocker lock(&publisher->m_logMutex);
    publisher->m_libraryError = QString::fromUtf8(text);
}

void MqttPublisher::connected(int code)
{
    if (code != 0) {
        QString text = QStringLiteral("MQTT: ") + m_settings.server()
            + QStringLiteral(" refused the connection: ") + QString::fromUtf8(mosquitto_connack_string(code));
        // In MQTT 3.1.1 code 4 means a bad user name or password and code 5 not authorized, so the
        // hint about credentials fits only these two.
        if (code == 4 || code == 5)
            text
                += QStringLiteral(" (check User and the password in PasswordFile or CELLVANE_MQTT_PASSWORD)");
        tell(Refused, text + QStringLiteral("; trying again"));
        return;
    }
    {
        // The flag and the replay share one lock. A concurrent publish() either stores its payload
        // before the replay, which then sends it, or waits and sends afterwards, so an older
        // payload cannot overtake a newer one. Kept copies are not removed once sent, as the next
        // connect needs them again.
        QMutexLocker lock(&m_mutex);
        m_connected = true;
        ++m_connects;
        send(MqttMessages::stationStatusTopic(m_settings.topicPrefix), MqttMessages::onlineText(true));
        for (const auto &[order, topic] : m_keptOrder)
            send(topic, m_kept.value(topic).payload);
    }
    // From here each trouble may be told again. The signals go out after the lock is released,
    // since a directly connected slot that calls publish() or isConnected() would otherwise lock
    // m_mutex twice.
    m_told = 0;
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
    // An attempt that was refused or broke off before it was up ends here, so
    // connectedChanged(false) is emitted only after a connectedChanged(true).
    if (!wasConnected)
        return;
    if (!stopping)
        tell(Unreachable,
             QStringLiteral("MQTT: connection to ") + m_settings.server() + QStringLiteral(" lost (")
                 + errorText(code)
                 + QStringLiteral("); connecting again, the newest states are kept meanwhile"));
    Q_EMIT connectedChanged(false);
}

void MqttPublisher::publish(const QString &topic, const QByteArray &payload)
{
    QMutexLocker lock(&m_mutex);
    // Stored whether connected or not, and before sending, so a message the library does not
    // accept is still there for the next connect.
    keep(topic, payload);
    if (m_connected)
        send(topic, payload);
}

void MqttPublisher::keep(const QString &topic, const QByteArray &payload)
{
    const auto found = m_kept.find(topic);
    if (found != m_kept.end())
        m_keptOrder.erase(found->order);
    // Every publish takes a fresh number, which moves its topic to the newest end. With A at 0 and
    // B at 1, publishing A again gives it 2, so B is now the oldest and the first to be dropped
    // when the limit is passed. m_kept and m_keptOrder must change together: each topic has one
    // entry in both.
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
    // QoS 1 and retained: the broker holds the last payload of the topic for clients that
    // subscribe later.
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
