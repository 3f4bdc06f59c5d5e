// Live states over MQTT against a real mosquitto on 127.0.0.1: payloads and discovery configs of
// simulated packs, a broker killed and restarted while polling, and passwords.
#include "FleetServers.h"
#include "base/IniFile.h"
#include "engine/Engine.h"
#include "fleet/MqttBridge.h"
#include "fleet/MqttMessages.h"
#include "sim/PackSimulator.h"
#include "storage/Database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <mosquitto.h>
#include <unistd.h>

namespace {

// Keeps the newest payload of every topic under "#", whatever the thread libmosquitto calls it on.
class Subscriber
{
public:
    // Returns before the link is up: the connect, the subscription and each message happen later
    // on the thread that mosquitto_loop_start() begins. A test therefore waits with QTRY_ macros
    // on payload() or topics(), and does not read them straight after construction.
    explicit Subscriber(int port)
    {
        mosquitto_lib_init();
        // With no client id the library makes a random one, so several subscribers can be on one
        // broker without pushing each other off. The `this` given here comes back as `self` in the
        // message callback, so the object has to stay at its address while the loop runs.
        m_client = mosquitto_new(nullptr, true, this);
        // Subscribes from the callback because mosquitto_connect_async() returns before there is a
        // connection. It also covers a reconnect: the session is a clean one, so the broker drops
        // the subscription with the connection and it has to be made again.
        mosquitto_connect_callback_set(m_client, [](mosquitto *client, void *, int code) {
            if (code == 0)
                mosquitto_subscribe(client, nullptr, "#", 1);
        });
        // Runs on the network thread, hence the lock. The library frees the message once the
        // callback returns, so topic and payload are copied here. An empty payload, as sent to
        // remove a retained config, is stored too: its topic stays in the hash with an empty
        // value.
        mosquitto_message_callback_set(m_client, [](mosquitto *, void *self, const mosquitto_message *m) {
            auto *s = static_cast<Subscriber *>(self);
            QMutexLocker lock(&s->m_mutex);
            s->m_latest.insert(QString::fromUtf8(m->topic),
                               QByteArray(static_cast<const char *>(m->payload), m->payloadlen));
            ++s->m_received;
        });
        // Tries again after one second each time, without growing delays.
        mosquitto_reconnect_delay_set(m_client, 1, 1, false);
        mosquitto_connect_async(m_client, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_client);
    }
    // The order matters. The disconnect makes the network loop end, and the unforced
    // mosquitto_loop_stop() then joins the thread; without the disconnect it would wait for ever.
    // Only after the join is the client destroyed. The mutex and the hash still exist during the
    // body, so a last callback does no harm.
    ~Subscriber()
    {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }
    // Empty both for a topic never seen and for one whose newest message was empty; topics() tells
    // the two apart, since it lists only topics that had a message.
    QByteArray payload(const QString &topic) const
    {
        QMutexLocker lock(&m_mutex);
        return m_latest.value(topic);
    }
    // Parses the newest payload anew at each call, so two calls may see two different messages.
    // Tests that compare several fields of one state keep the result in a local. A missing or
    // malformed payload gives an empty object.
    QJsonObject json(const QString &topic) const { return QJsonDocument::fromJson(payload(topic)).object(); }
    // Also lists topics whose newest payload is empty, which lets a test see that a config was
    // published and then removed.
    QStringList topics(const QString &start) const
    {
        QMutexLocker lock(&m_mutex);
        QStringList found;
        for (auto it = m_latest.cbegin(); it != m_latest.cend(); ++it) {
            if (it.key().startsWith(start))
                found << it.key();
        }
        return found;
    }
    void forget()
    {
        QMutexLocker lock(&m_mutex);
        m_latest.clear();
    }

private:
    mosquitto *m_client = nullptr;
    mutable QMutex m_mutex;
    QHash<QString, QByteArray> m_latest;
    int m_received = 0;
};

// Two topic levels on purpose: in the discovery ids expected below the slash turns into an
// underscore, "test_station". Those ids are written out as literals, so a change here has to be
// made there too.
const QString Prefix = QStringLiteral("test/station");

// The port's path has to fit into one topic level, so its slashes become underscores: "/dev/pts/5"
// and pack 2 give "test/station/_dev_pts_5/2". The port is copied first because replace() changes
// the string it is called on.
QString packTopic(const QString &port, int pack)
{
    return Prefix + u'/' + QString(port).replace(u'/', u'_') + u'/' + QString::number(pack);
}

// Two simulated packs, addresses 1 and 2 on one line, and an engine that knows them but does not
// poll yet. A test changes registers or settings first, then calls attach(), sets up its spies and
// calls startMonitoring(). Before the end it stops monitoring and waits until inTick() is false,
// so the engine is not destroyed in the middle of a tick.
struct MqttFixture
{
    MqttFixture()
    {
        sim.setAdvanceInterval(0);
        TimingSettings timing;
        // A tick every 100 ms: waits below that are counted in ticks can be read as time, such as
        // 30 ticks for three seconds.
        timing.pollCycle = 100;
        timing.stateQueryTimeout = 300;
        engine.setTiming(timing);
        port = sim.addPort({ 1, 2 }).slavePath();
        DeviceRoster roster;
        roster.addPack(port, u"Pack1"_qs, true);
        roster.addPack(port, u"Pack2"_qs, true);
        engine.setRoster(roster);
    }
    // Plain settings without user, password or CA file; tests that need those set them on the
    // returned copy before attach(). The discovery prefix is left at its default, which the tests
    // expect to be "homeassistant".
    MqttSettings settings(int brokerPort) const
    {
        MqttSettings s;
        s.enabled = true;
        s.host = u"127.0.0.1"_qs;
        s.port = brokerPort;
        s.clientId = u"tst_mqtt"_qs;
        s.topicPrefix = Prefix;
        return s;
    }
    // Owned by the engine, as in the program.
    MqttBridge &attach(const MqttSettings &s)
    {
        // The lamps' names come from the English language file beside the program.
        QFile::copy(QStringLiteral(CELLVANE_SOURCE_DIR "/data/English.INI"), dir.filePath(u"English.INI"_qs));
        auto *bridge = new MqttBridge(s, engine);
        // Connected before start(), so that what start() itself tells is caught as well. With the
        // bridge as context object the lambda runs in the bridge's thread and the list needs no
        // lock; the connection ends with the bridge.
        QObject::connect(bridge, &MqttBridge::message, bridge,
                         [this](const QString &text) { messages << text; });
        bridge->start();
        return *bridge;
    }

    QTemporaryDir dir;
    PackSimulator sim;
    QStringList messages; // what the bridge told, outliving the engine that owns it
    // Declared after the directory, the simulator and the message list, so it is destroyed before
    // them: the engine and the bridge it owns can still use all three while they shut down.
    Engine engine { dir.path() + u'/' };
    QString port;
};

// Runs a program with a view of /etc/hosts of its own, looked up from that file alone (never from a name
// server): the test decides what a host name resolves to while the program runs. Needs root, for a mount
// namespace of the program's own.
class OwnHosts
{
public:
    // The user id is checked first, so unshare is not run without root. Root alone is not enough,
    // as a container may forbid new mount namespaces, so a harmless command is tried in one. A
    // missing unshare gives a negative result from execute() and counts as unavailable too.
    static bool available()
    {
        return ::geteuid() == 0 && QProcess::execute(u"unshare"_qs, { u"-m"_qs, u"true"_qs }) == 0;
    }
    // Both files are written here because start() mounts them, and a bind mount needs its source
    // to exist.
    OwnHosts()
    {
        QFile original(u"/etc/hosts"_qs);
        if (original.open(QIODevice::ReadOnly))
            m_base = original.readAll();
        // Without the final newline the line that point() adds would be glued to the last entry of
        // /etc/hosts, spoiling both.
        if (!m_base.isEmpty() && !m_base.endsWith('\n'))
            m_base += '\n';
        write(m_dir.filePath(u"hosts"_qs), m_base);
        write(m_dir.filePath(u"nsswitch.conf"_qs), "hosts: files\n");
    }
    // From now on the name resolves to 127.0.0.1; an empty name: only what /etc/hosts has.
    void point(const QString &name)
    {
        // Written from the base content each time, so a new name replaces the one before it and
        // does not add to it.
        write(m_dir.filePath(u"hosts"_qs),
              name.isEmpty() ? m_base : m_base + "127.0.0.1 " + name.toUtf8() + '\n');
    }
    // The shell gets the two files as $1 and $2; after "shift 2" the remaining "$@" is the program
    // with its arguments. The && chain means that the program does not run at all if a mount
    // fails, rather than run with the machine's own host names. Through exec the program takes the
    // shell's place, so QProcess::kill() hits the program itself.
    void start(QProcess &process, const QString &program, const QStringList &args) const
    {
        process.start(
            u"unshare"_qs,
            QStringList { u"-m"_qs, u"sh"_qs, u"-c"_qs,
                          u"mount --bind \"$1\" /etc/hosts && mount --bind \"$2\" /etc/nsswitch.conf "
                          "&& shift 2 && exec \"$@\""_qs,
                          u"sh"_qs, m_dir.filePath(u"hosts"_qs), m_dir.filePath(u"nsswitch.conf"_qs),
                          program }
                + args);
    }

private:
    // In place: the program's bound file is this very file.
    static void write(const QString &path, const QByteArray &content)
    {
        // A bind mount holds on to the file, not to its name. Writing a new file and renaming it
        // over the old one, as QSaveFile does, would leave the running program with the old
        // content.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(content);
    }

    QTemporaryDir m_dir;
    QByteArray m_base;
};

// What a running program wrote so far, on each channel.
struct Output
{
    // Make this before the process starts and declare it after the QProcess, so that it goes
    // first. The context object is the last member and is destroyed before the two strings, so no
    // lambda can write to a string that is gone. Output arrives only while the event loop runs, as
    // it does inside the QTRY_ macros.
    explicit Output(QProcess &process)
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &context,
                         [this, &process] { out += QString::fromUtf8(process.readAllStandardOutput()); });
        QObject::connect(&process, &QProcess::readyReadStandardError, &context,
                         [this, &process] { err += QString::fromUtf8(process.readAllStandardError()); });
    }
    QString out;
    QString err;
    QObject context; // the connections end with this, whenever the process ends
};

// Throw-away TLS files made with openssl by scripts/tls-certs.sh, readable by a broker started as root.
struct Certificates
{
    Certificates()
    {
        // QTemporaryDir makes a directory that its owner alone can enter. A mosquitto started as
        // root changes to a user of its own, who needs the execute bit to reach the files inside;
        // the directory still cannot be listed by others.
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::ExeOther);
        // Waits for the script to end. A script that cannot be started gives a negative result, so
        // `made` stays false in that case as well as on a failing exit code.
        made = QProcess::execute(QStringLiteral(CELLVANE_SOURCE_DIR "/scripts/tls-certs.sh"), { dir.path() })
            == 0;
    }
    QString file(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    bool made = false;
};

// A macro and not a function, because QSKIP returns from the function it is written in: from a
// helper it would only leave the helper, and the test would go on without a broker. It stands
// first in a test, before anything is started.
#define REQUIRE_BROKER()                                                                                     \
    if (Broker::program().isEmpty())                                                                         \
    QSKIP("mosquitto is not installed (scripts/setup.sh installs it): the MQTT tests need a real broker")

} // namespace

// QtTest runs the slots in order, and those with a _data twin once for each row. The tests share
// no members: each one that needs a broker starts its own. The environment variable for the
// password belongs to the whole process, so tests have to clear it themselves.
class tst_Mqtt : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void settingsAndTopics_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("serialPort");
        QTest::addColumn<QString>("stateTopic");
        // Without a TopicPrefix the machine's name is part of the topic, so the expected value has
        // to be put together at run time.
        const QString host = QSysInfo::machineHostName();
        QTest::newRow("defaults") << QByteArray("[MQTT]\nEnabled=1\n") << 1883 << u"ttyUSB0"_qs
                                  << u"cellvane/"_qs + host + u"/ttyUSB0/3/state"_qs;
        // No Port is given: naming a CA file alone moves the default from 1883 to 8883. The prefix
        // loses its trailing slash, which would otherwise make an empty topic level.
        QTest::newRow("tls port, prefix slash, device path")
            << QByteArray("[MQTT]\nCaFile=/etc/ca.pem\nTopicPrefix=site/a/\n") << 8883
            << u"/dev/serial/by-id/usb-1"_qs << u"site/a/_dev_serial_by-id_usb-1/3/state"_qs;
        // 70000 is above the highest TCP port, 65535, so the default is used. "+" and "#" are MQTT
        // wildcards and not allowed in a topic that is published to; each becomes an underscore,
        // so "COM+#3" gives "COM__3".
        QTest::newRow("wildcards in a name, bad port") << QByteArray("[MQTT]\nPort=70000\nTopicPrefix=x\n")
                                                       << 1883 << u"COM+#3"_qs << u"x/COM__3/3/state"_qs;
    }
    void settingsAndTopics()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, port);
        QFETCH(QString, serialPort);
        QFETCH(QString, stateTopic);
        IniFile file;
        // Each row's text has [MQTT] as its only section and ends with a newline, so the added
        // line lands in that section as a key of its own.
        file.setContent(ini + "Password=never-read\n");
        const MqttSettings s = MqttSettings::load(file);
        QCOMPARE(s.port, port);
        QCOMPARE(MqttMessages::stateTopic(s.topicPrefix, serialPort, u"3"_qs), stateTopic);
        // The password never comes from the settings file.
        qunsetenv("CELLVANE_MQTT_PASSWORD");
        QCOMPARE(s.password().read().value, QString());
    }

    // Settings that cannot publish are refused at start, clearly, before any connect.
    void settingsThatCannotPublish_data()
    {
        QTest::addColumn<QString>("topicPrefix");
        QTest::addColumn<QString>("discoveryPrefix");
        QTest::addColumn<QString>("passwordFile");
        QTest::addColumn<QString>("told");
        // A valid prefix for the rows where something else is wrong, so that the refusal can only
        // come from the value under test.
        const QString ok = u"site/a"_qs;
        QTest::newRow("+ in the prefix")
            << u"site/+"_qs << u"homeassistant"_qs << QString() << u"wildcard"_qs;
        QTest::newRow("# in the discovery prefix") << ok << u"ha/#"_qs << QString() << u"DiscoveryPrefix"_qs;
        QTest::newRow("NUL") << u"site"_qs + QChar(0) + u"a"_qs << u"homeassistant"_qs << QString()
                             << u"NUL"_qs;
        // MQTT stores the length of a string in two bytes, so a topic can have at most 65535
        // bytes.
        QTest::newRow("70000 characters")
            << QString(70000, u'x') << u"homeassistant"_qs << QString() << u"70000 bytes"_qs;
        QTest::newRow("password file unreadable")
            << ok << u"homeassistant"_qs << u"/nonexistent/mqtt-password"_qs
            << u"/nonexistent/mqtt-password"_qs;
    }
    void settingsThatCannotPublish()
    {
        QFETCH(QString, topicPrefix);
        QFETCH(QString, discoveryPrefix);
        QFETCH(QString, passwordFile);
        QFETCH(QString, told);
        MqttSettings s;
        s.enabled = true;
        s.port = 1; // never reached
        s.clientId = u"cellvane-test"_qs;
        s.topicPrefix = topicPrefix;
        s.discoveryPrefix = discoveryPrefix;
        // Only the password file row sets a user and a file; the other rows log in without a name.
        if (!passwordFile.isEmpty()) {
            s.user = u"station"_qs;
            s.passwordFile = passwordFile;
        }
        MqttPublisher publisher(s);
        // The spy has to exist before start(): the message is expected during that call, and no
        // event loop runs between it and the check.
        QSignalSpy messages(&publisher, &MqttPublisher::message);
        QVERIFY(!publisher.start());
        QCOMPARE(messages.size(), 1);
        const QString text = messages.first().first().toString();
        // The text is cut for the failure report, so that a prefix of 70000 characters cannot
        // flood the log.
        QVERIFY2(text.contains(told) && text.endsWith(u"nothing is published"_qs),
                 qPrintable(text.left(200)));
        QVERIFY(!publisher.isConnected());
    }

    void publishesStatesAvailabilityAndDiscoveryOfTwoPacks()
    {
        REQUIRE_BROKER();
        Broker broker;
        QVERIFY2(broker.start(), broker.log().constData());
        Subscriber subscriber(broker.port());
        MqttFixture f;
        // Only pack 2 is changed, and before polling starts. Pack 1 stays as the simulator makes
        // it and serves as the counterpart below: 16 cells against 8, no alarm against one.
        f.sim.pack(0, 2).setReg(36, 8); // eight cells in series
        f.sim.pack(0, 2).setReg(26, 0x0010); // an alarm
        f.engine.openDatabase();
        f.engine.setFollowing(true); // every tick committed, so the table holds the rows just published
        f.attach(f.settings(broker.port()));
        QSignalSpy ticks(&f.engine, &Engine::tickFinished);
        QSignalSpy putAway(&f.engine, &Engine::rowsPutAway);
        f.engine.startMonitoring();
        QTRY_VERIFY_WITH_TIMEOUT(
            !subscriber.payload(packTopic(f.port, 2) + u"/state"_qs).isEmpty() && ticks.size() >= 3, 20000);
        f.engine.stopMonitoring();
        // Stopping does not cut off a tick that is under way. Only when it has ended is the number
        // of ticks final, and the exact counts below depend on that.
        QTRY_VERIFY(!f.engine.inTick());
        // Rows are stored apart from the tick, with one rowsPutAway for each tick. Once both
        // counts are equal, the newest row in the table belongs to the last tick.
        QTRY_COMPARE(putAway.size(), ticks.size());
        QCOMPARE(subscriber.payload(Prefix + u"/status"_qs), QByteArray("online"));

        // The station: its rows all stored, its line's polls, and a device of its own in discovery.
        const QString diagnostics = Prefix + u"/station/diagnostics"_qs;
        // The port as one topic level, which is also its key under "ports" in the diagnostics.
        const QString level = QString(f.port).replace(u'/', u'_');
        // Two packs on the line make two polls a tick: after 4 ticks the count has to be 8. Tried
        // repeatedly because the last message still has to pass through the broker.
        QTRY_COMPARE(subscriber.json(diagnostics)[u"ports"_qs][level][u"polls"_qs].toInt(), 2 * ticks.size());
        const QJsonObject station = subscriber.json(diagnostics);
        QCOMPARE(station.value(u"rows_waiting"_qs), QJsonValue(0));
        QCOMPARE(station.value(u"rows_lost"_qs), QJsonValue(0));
        QCOMPARE(station.value(u"recording"_qs), QJsonValue(true));
        QCOMPARE(station[u"ports"_qs][level][u"link_errors"_qs].toInt(), 0);
        const QString stationNode = u"homeassistant/%1/cellvane_test_station_station/"_qs;
        const QStringList stationConfigs = subscriber.topics(stationNode.arg(u"sensor"_qs))
            + subscriber.topics(stationNode.arg(u"binary_sensor"_qs));
        QCOMPARE(stationConfigs.size(), 4);
        for (const QString &t : stationConfigs) {
            const QJsonObject config = subscriber.json(t);
            QCOMPARE(config.value(u"state_topic"_qs).toString(), diagnostics);
            QVERIFY(!config.contains(u"object_id"_qs));
        }
        // The config's topic has the port in lower case, but the template has to keep the port as
        // written: it looks up a JSON key, and those are case-sensitive.
        QVERIFY(
            subscriber
                .json(stationNode.arg(u"sensor"_qs) + u"link_errors_"_qs + level.toLower() + u"/config"_qs)
                .value(u"value_template"_qs)
                .toString()
                .contains(level));

        QSqlQuery q(f.engine.database()->connection());
        for (int pack : { 1, 2 }) {
            const QString topic = packTopic(f.port, pack);
            QVERIFY(q.exec(u"select * from WorkTable where Address='"_qs + f.port + u'_'
                           + QString::number(pack) + u"' order by Recordid desc limit 1"_qs));
            QVERIFY(q.next());
            const QSqlRecord row = q.record();
            // The state and the row are two paths out of the same tick. Equal times show that the
            // subscriber has the message matching this row; before that, comparing field by field
            // would set two different ticks against each other.
            QTRY_COMPARE(subscriber.json(topic + u"/state"_qs).value(u"Date_Time"_qs).toString(),
                         row.value(u"Date_Time"_qs).toString());
            const QJsonObject state = subscriber.json(topic + u"/state"_qs);
            // Every column of the table under its own name, with the same value.
            for (int c = 1; c < row.count(); ++c) {
                const QString name = row.fieldName(c);
                const QString text = row.value(c).toString();
                const QJsonValue value = state.value(name);
                // Numbers are compared as numbers, because the same value can be written in two
                // ways, such as 3.3 and 3.30. A field missing from the state reads as an empty
                // string and so passes only where the column is empty too.
                if (value.isDouble())
                    QVERIFY2(value.toDouble() == text.toDouble(), qPrintable(name + u' ' + text));
                else
                    QCOMPARE(value.toString(), text);
            }
            QCOMPARE(state.value(u"online"_qs), QJsonValue(true));
            QVERIFY(QDateTime::fromString(state.value(u"time"_qs).toString(), Qt::ISODate).isValid());
            QCOMPARE(state.value(u"Alarm"_qs).toBool(), pack == 2);
            QCOMPARE(subscriber.payload(topic + u"/availability"_qs), QByteArray("online"));

            // Discovery: one config per sensor, each reading a field the state has.
            // The device goes by the pack's serial number once it is read; the configs sent before under
            // the port and address are removed (an empty retained config).
            const QString serial = state.value(u"BMS_ISDN"_qs).toString();
            QVERIFY(!serial.isEmpty());
            const QString node = u"cellvane_"_qs + serial;
            const QString byPort = u"cellvane_test_station_"_qs + QString(f.port).replace(u'/', u'_') + u'_'
                + QString::number(pack);
            // The removed configs can be seen only because this subscriber was there before the
            // bridge: it got the empty message live and kept the topic. A broker has nothing left
            // to send about a removed retained message to a later subscriber.
            const QStringList before = subscriber.topics(u"homeassistant/sensor/"_qs + byPort + u'/');
            QVERIFY(!before.isEmpty());
            for (const QString &t : before)
                QCOMPARE(subscriber.payload(t), QByteArray());
            const QStringList sensors = subscriber.topics(u"homeassistant/sensor/"_qs + node + u'/');
            const QStringList flags = subscriber.topics(u"homeassistant/binary_sensor/"_qs + node + u'/');
            // One voltage sensor for each cell on top of 18 fixed ones: 34 sensors for pack 1 and
            // 26 for pack 2.
            const int cells = pack == 2 ? 8 : 16;
            QCOMPARE(sensors.size(), 18 + cells);
            // Two summaries, the heater and every lamp of the live page (14 alarms, 14 protections, 4
            // faults).
            QCOMPARE(flags.size(), 35);
            // 0x0010 is bit 4 counted from zero, and the lamps are counted from one, hence number
            // 05.
            QCOMPARE(state.value(u"Alarm05"_qs).toBool(), pack == 2); // 0x0010: charge overcurrent
            QCOMPARE(state.value(u"Pack_State"_qs).toString().isEmpty(), false);
            const QRegularExpression field(u"value_json\\.(\\w+)"_qs);
            for (const QString &t : sensors + flags) {
                const QJsonObject config = subscriber.json(t);
                QCOMPARE(config.value(u"state_topic"_qs).toString(), topic + u"/state"_qs);
                // Takes "Alarm05" out of a template that reads value_json.Alarm05. If a template
                // has no such part the name is empty, and the check on the next line fails.
                const QString name = field.match(config.value(u"value_template"_qs).toString()).captured(1);
                QVERIFY2(state.contains(name), qPrintable(t));
                QCOMPARE(config.value(u"availability"_qs).toArray().size(), 2);
                QVERIFY(!config.contains(u"object_id"_qs));
                // Compared by its end only, since an entity id starts with its domain, as in
                // "sensor.".
                QVERIFY(config.value(u"default_entity_id"_qs)
                            .toString()
                            .endsWith(config[u"unique_id"_qs].toString()));
                QCOMPARE(config[u"origin"_qs][u"name"_qs].toString(), u"CELLVANE"_qs);
                QCOMPARE(config[u"device"_qs][u"identifiers"_qs][0].toString(), node);
            }
            const QJsonObject voltage
                = subscriber.json(u"homeassistant/sensor/"_qs + node + u"/total_voltage/config"_qs);
            const auto config = [&](const QString &kind, const QString &field) {
                return subscriber.json(u"homeassistant/"_qs + kind + u'/' + node + u'/' + field
                                       + u"/config"_qs);
            };
            QCOMPARE(config(u"binary_sensor"_qs, u"alarm01"_qs).value(u"name"_qs).toString(),
                     u"Alarm: Pack Overvoltage"_qs);
            // Three protections share a caption: their numbers tell them apart.
            QCOMPARE(config(u"binary_sensor"_qs, u"protection13"_qs).value(u"name"_qs).toString(),
                     u"Protection: Short Circuit 13"_qs);
            QCOMPARE(config(u"binary_sensor"_qs, u"heater"_qs).value(u"device_class"_qs).toString(),
                     u"heat"_qs);
            const QJsonObject packState = config(u"sensor"_qs, u"pack_state"_qs);
            // The published text has to be one of the options the config lists, or the receiver
            // could not match the state to a known value.
            QVERIFY(packState.value(u"options"_qs).toArray().contains(state.value(u"Pack_State"_qs)));
            QCOMPARE(config(u"sensor"_qs, u"cell_diff_mv"_qs).value(u"unit_of_measurement"_qs).toString(),
                     u"mV"_qs);
            QCOMPARE(voltage.value(u"unit_of_measurement"_qs).toString(), u"V"_qs);
            QCOMPARE(voltage.value(u"device_class"_qs).toString(), u"voltage"_qs);
        }
        const QJsonObject two = subscriber.json(packTopic(f.port, 2) + u"/state"_qs);
        QVERIFY(two.value(u"Vol_Cell_Min"_qs).toDouble() > 2.0);
        QVERIFY(two.value(u"Vol_Cell_Min"_qs).toDouble() <= two.value(u"Vol_Cell_Max"_qs).toDouble());
        // Pack 2 has eight cells, so a ninth may be left out of the state or be a number, but it
        // may not be text or null.
        QVERIFY(two.value(u"Vol_Cell09"_qs).isUndefined() || two.value(u"Vol_Cell09"_qs).isDouble());
    }

    // Two positions that report one serial number (packs swapped, a serial never written) stay two devices,
    // and neither removes the other's configs.
    void oneSerialAtTwoPositionsStaysTwoDevices()
    {
        REQUIRE_BROKER();
        Broker broker;
        QVERIFY2(broker.start(), broker.log().constData());
        Subscriber subscriber(broker.port());
        MqttFixture f;
        // Copies registers 120 to 127 from pack 1 to pack 2, after which both packs report the
        // same BMS_ISDN; the test checks that below before it relies on it.
        for (int r = 120; r < 128; ++r)
            f.sim.pack(0, 2).setReg(r, f.sim.pack(0, 1).reg(r));
        f.attach(f.settings(broker.port()));
        QSignalSpy ticks(&f.engine, &Engine::tickFinished);
        f.engine.startMonitoring();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 20000);
        f.engine.stopMonitoring();
        QTRY_VERIFY(!f.engine.inTick());
        const QString serial
            = subscriber.json(packTopic(f.port, 1) + u"/state"_qs).value(u"BMS_ISDN"_qs).toString();
        QVERIFY(!serial.isEmpty());
        QCOMPARE(subscriber.json(packTopic(f.port, 2) + u"/state"_qs).value(u"BMS_ISDN"_qs).toString(),
                 serial);
        // Each pack's voltage sensor: one under the serial, the other under its port and address.
        QSet<QString> stateTopics;
        // A removed config is still listed, with an empty payload, and is passed over. What counts
        // is where the remaining voltage sensors read from: had one pack taken over or removed the
        // other's config, the set would hold one state topic and not two.
        for (const QString &t : subscriber.topics(u"homeassistant/sensor/"_qs)) {
            if (t.endsWith(u"/total_voltage/config"_qs) && !subscriber.payload(t).isEmpty())
                stateTopics << subscriber.json(t).value(u"state_topic"_qs).toString();
        }
        QCOMPARE(stateTopics,
                 QSet<QString>({ packTopic(f.port, 1) + u"/state"_qs, packTopic(f.port, 2) + u"/state"_qs }));
        // One of the two has to go by the serial; which position gets it is left open here.
        QVERIFY(
            !subscriber.payload(u"homeassistant/sensor/cellvane_"_qs + serial + u"/total_voltage/config"_qs)
                 .isEmpty());
    }

    void brokerKilledAndRestartedWhilePolling()
    {
        REQUIRE_BROKER();
        Broker broker;
        QVERIFY2(broker.start(), broker.log().constData());
        MqttFixture f;
        MqttBridge &bridge = f.attach(f.settings(broker.port()));
        QSignalSpy ticks(&f.engine, &Engine::tickFinished);
        QSignalSpy polled(&f.engine, &Engine::packPolled);
        f.engine.startMonitoring();
        {
            // Lives only in this block, so what is checked after the restart comes from a
            // subscriber that has seen nothing of the first broker.
            Subscriber subscriber(broker.port());
            QTRY_VERIFY_WITH_TIMEOUT(!subscriber.payload(packTopic(f.port, 1) + u"/state"_qs).isEmpty(),
                                     20000);
        }

        broker.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!bridge.publisher().isConnected(), 10000);
        // Polling goes on while the broker is away: every pack answers, tick after tick.
        const qsizetype ticksAtLoss = ticks.size();
        // Marks where the polls after the loss begin, so that the loop below looks at those alone.
        const qsizetype pollsAtLoss = polled.size();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= ticksAtLoss + 5, 10000);
        // The third argument of packPolled is the pack's answer: true when it replied.
        for (qsizetype i = pollsAtLoss; i < polled.size(); ++i)
            QVERIFY(polled.at(i).at(2).toBool());
        QVERIFY(f.messages.join(u'\n').contains(u"lost"_qs));

        // A restarted broker has forgotten every retained message; the station sends the newest again.
        const QDateTime restart = QDateTime::currentDateTimeUtc().addSecs(-1);
        QVERIFY2(broker.start(), broker.log().constData());
        QTRY_VERIFY_WITH_TIMEOUT(bridge.publisher().isConnected(), 40000);
        Subscriber late(broker.port());
        for (int pack : { 1, 2 }) {
            const QString topic = packTopic(f.port, pack);
            QTRY_VERIFY_WITH_TIMEOUT(!late.payload(topic + u"/state"_qs).isEmpty(), 10000);
            const QJsonObject state = late.json(topic + u"/state"_qs);
            // `restart` was set one second back. A time cut to whole seconds, 12:00:05 for
            // 12:00:05.8, could otherwise look older than a restart at 12:00:05.5 although it came
            // later.
            QVERIFY(QDateTime::fromString(state.value(u"time"_qs).toString(), Qt::ISODate) >= restart);
            QCOMPARE(state.value(u"online"_qs), QJsonValue(true));
            QCOMPARE(state.value(u"Address"_qs).toString(), f.port + u'_' + QString::number(pack));
            QCOMPARE(late.payload(topic + u"/availability"_qs), QByteArray("online"));
        }
        QCOMPARE(late.payload(Prefix + u"/status"_qs), QByteArray("online"));
        QVERIFY(!late.topics(u"homeassistant/sensor/"_qs).isEmpty());
        f.engine.stopMonitoring();
        QTRY_VERIFY(!f.engine.inTick());
    }

    void hostNameThatDoesNotResolveIsToldOnceAndTriedAgain()
    {
        REQUIRE_BROKER();
        if (!OwnHosts::available())
            QSKIP("needs root and unshare -m: the station's host names are pointed at the broker in a mount "
                  "namespace of its own");
        Broker broker;
        QVERIFY2(broker.start(), broker.log().constData());
        OwnHosts hosts;
        const QString name = u"cellvane-broker.test"_qs;
        // No MqttFixture here: the station is the command line program in a process of its own, so
        // the test brings only the simulated line and a settings file.
        PackSimulator sim;
        sim.setAdvanceInterval(0);
        const QString port = sim.addPort({ 1 }).slavePath();
        QTemporaryDir dir;
        QFile ini(dir.filePath(u"cellvane.INI"_qs));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(u"[MQTT]\nEnabled=1\nHost=%1\nPort=%2\nClientId=tst_resolve\nTopicPrefix=%3\n"_qs
                      .arg(name, QString::number(broker.port()), Prefix)
                      .toUtf8());
        // Closed before the program starts, so that the buffered text is in the file when it is
        // read.
        ini.close();
        QProcess monitor;
        Output output(monitor);
        hosts.start(monitor, QStringLiteral(CELLVANE_CLI_PATH),
                    { u"monitor"_qs, u"--port"_qs, port, u"--pack"_qs, u"1"_qs, u"--json"_qs, u"--cycle"_qs,
                      u"100"_qs, u"--dir"_qs, dir.path() + u'/' });
        const QString unresolved = u"host name "_qs + name + u" does not resolve"_qs;
        QTRY_VERIFY2_WITH_TIMEOUT(output.err.contains(unresolved), qPrintable(output.err), 10000);

        // Polling goes on for four seconds while it is tried again and again (after 1 s, then 2 s): told
        // once.
        const qsizetype polls = output.out.count(u'\n');
        // The program writes a line for each poll, so 40 more lines at a cycle of 100 ms take
        // about four seconds. The tries after 1 s and 2 s fall at 1 s and 3 s, both inside that
        // time, so a repeated message would show.
        QTRY_VERIFY_WITH_TIMEOUT(output.out.count(u'\n') >= polls + 40, 20000);
        QCOMPARE(output.err.count(unresolved), 1);
        QVERIFY2(!output.err.contains(u"connected to"_qs), qPrintable(output.err));

        // Once the name resolves, the states go out.
        Subscriber subscriber(broker.port());
        hosts.point(name);
        const QString stateTopic = packTopic(port, 1) + u"/state"_qs;
        QTRY_VERIFY_WITH_TIMEOUT(!subscriber.payload(stateTopic).isEmpty(), 30000);
        // The kept states go out before the station says so: its line may follow them.
        QTRY_VERIFY2_WITH_TIMEOUT(output.err.contains(u"MQTT: connected to "_qs + name),
                                  qPrintable(output.err), 5000);

        // After a first connection: the broker goes away and its name with it. Told again, and once both are
        // back the newest states go out again.
        hosts.point({});
        // The name is taken away before the broker is killed. The other way round, the station's
        // next try could still resolve the name and fail with a refused connection instead.
        broker.kill();
        QTRY_VERIFY2_WITH_TIMEOUT(output.err.count(unresolved) == 2, qPrintable(output.err), 20000);
        hosts.point(name);
        const QDateTime restart = QDateTime::currentDateTimeUtc().addSecs(-1);
        QVERIFY2(broker.start(), broker.log().constData());
        Subscriber late(broker.port());
        // Until a state arrives the time parsed is invalid, and Qt orders an invalid QDateTime
        // before every valid one, so the wait goes on. Only a state made after the restart ends
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(
            QDateTime::fromString(late.json(stateTopic).value(u"time"_qs).toString(), Qt::ISODate) >= restart,
            40000);
        // The program has to have come through both outages without ending.
        QCOMPARE(monitor.state(), QProcess::Running);
        monitor.kill();
        monitor.waitForFinished(5000);
    }

    void tlsBrokerTakesStationsThatTrustItsAuthority()
    {
        REQUIRE_BROKER();
        // The TLS checks use the mosquitto_sub program, because the Subscriber class connects
        // without TLS.
        const QString sub = serverProgram(u"mosquitto_sub"_qs);
        if (sub.isEmpty() || QStandardPaths::findExecutable(u"openssl"_qs).isEmpty())
            QSKIP("openssl and mosquitto_sub are not installed (scripts/setup.sh installs them)");
        Certificates certs;
        QVERIFY(certs.made);
        Broker broker({}, {}, Broker::Tls { certs.file(u"server.crt"_qs), certs.file(u"server.key"_qs) });
        QVERIFY2(broker.start(), broker.log().constData());

        // The right authority: a subscriber that checks the broker against it sees the state.
        {
            MqttFixture f;
            MqttSettings s = f.settings(broker.port());
            s.caFile = certs.file(u"ca.crt"_qs);
            MqttBridge &bridge = f.attach(s);
            f.engine.startMonitoring();
            QProcess subscriber;
            // "-C 1" ends the program after one message and "-W 30" after 30 seconds without one.
            // The wait of 35 seconds below is longer, so a missing state shows as a failing exit
            // code with its error text.
            subscriber.start(sub,
                             { u"-h"_qs, u"127.0.0.1"_qs, u"-p"_qs, QString::number(broker.port()),
                               u"--cafile"_qs, certs.file(u"ca.crt"_qs), u"-t"_qs,
                               packTopic(f.port, 2) + u"/state"_qs, u"-C"_qs, u"1"_qs, u"-W"_qs, u"30"_qs });
            // Not too late after start(): QProcess reports the end of a program from the event
            // loop, which first runs in wait().
            QSignalSpy finished(&subscriber, &QProcess::finished);
            QVERIFY(finished.wait(35000));
            const QJsonObject state = QJsonDocument::fromJson(subscriber.readAllStandardOutput()).object();
            QVERIFY2(subscriber.exitCode() == 0, subscriber.readAllStandardError().constData());
            QCOMPARE(state.value(u"Address"_qs).toString(), f.port + u"_2"_qs);
            QCOMPARE(state.value(u"online"_qs), QJsonValue(true));
            QVERIFY(bridge.publisher().isConnected());
            f.engine.stopMonitoring();
            QTRY_VERIFY(!f.engine.inTick());
        }

        // Another authority: the handshake fails, that is told once and clearly, and polling goes on.
        MqttFixture f;
        MqttSettings s = f.settings(broker.port());
        // The broker's certificate is the same as before; only the authority the station checks it
        // against differs, so the failure comes from that check.
        s.caFile = certs.file(u"other-ca.crt"_qs);
        MqttBridge &bridge = f.attach(s);
        QSignalSpy ticks(&f.engine, &Engine::tickFinished);
        f.engine.startMonitoring();
        QTRY_VERIFY_WITH_TIMEOUT(f.messages.join(u'\n').contains(u"TLS handshake"_qs), 10000);
        const qsizetype before = ticks.size();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= before + 30, 20000); // three seconds: tried again meanwhile
        const QString told = f.messages.join(u'\n');
        QCOMPARE(told.count(u"TLS handshake"_qs), 1);
        QVERIFY2(told.contains(u"certificate verify failed"_qs) && told.contains(s.caFile), qPrintable(told));
        QVERIFY(!bridge.publisher().isConnected());
        f.engine.stopMonitoring();
        QTRY_VERIFY(!f.engine.inTick());
    }

    void passwordsFromFileOrEnvironment_data()
    {
        QTest::addColumn<QString>("file"); // password file content, empty: none named
        QTest::addColumn<QString>("environment");
        QTest::addColumn<bool>("accepted");
        // The variable holds a wrong password here, so a login shows that the file takes
        // precedence. The file's text ends with a newline, which must not count as part of the
        // password.
        QTest::newRow("file") << u"s3cret\n"_qs << u"wrong"_qs << true;
        QTest::newRow("environment") << QString() << u"s3cret"_qs << true;
        QTest::newRow("wrong password") << QString() << u"not-the-password"_qs << false;
    }
    void passwordsFromFileOrEnvironment()
    {
        REQUIRE_BROKER();
        QFETCH(QString, file);
        QFETCH(QString, environment);
        QFETCH(bool, accepted);
        Broker broker(u"station"_qs, u"s3cret"_qs);
        QVERIFY2(broker.start(), broker.log().constData());
        MqttFixture f;
        MqttSettings s = f.settings(broker.port());
        s.user = u"station"_qs;
        // The file object ends with this block, which flushes and closes it before attach() has
        // the password read.
        if (!file.isEmpty()) {
            s.passwordFile = f.dir.filePath(u"mqtt-password"_qs);
            QFile out(s.passwordFile);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file.toUtf8());
        }
        // Set only around attach(), so the password has to be taken while the bridge starts.
        // Cleared straight after, so that neither a later row nor another test finds it.
        qputenv("CELLVANE_MQTT_PASSWORD", environment.toUtf8());
        MqttBridge &bridge = f.attach(s);
        qunsetenv("CELLVANE_MQTT_PASSWORD");
        QSignalSpy ticks(&f.engine, &Engine::tickFinished);
        f.engine.startMonitoring();
        if (accepted) {
            QTRY_VERIFY_WITH_TIMEOUT(bridge.publisher().isConnected(), 10000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(f.messages.join(u'\n').contains(u"not authorised"_qs), 10000);
            // The program runs on: polling goes on, and no message gives the password away.
            const qsizetype before = ticks.size();
            QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= before + 3, 10000);
            QVERIFY(!bridge.publisher().isConnected());
            // In this row the variable held the password that was tried. A further refused row
            // needs a password there as well: contains() is true for an empty string, and the
            // check would fail.
            QVERIFY(!f.messages.join(u'\n').contains(environment));
        }
        f.engine.stopMonitoring();
        QTRY_VERIFY(!f.engine.inTick());
    }
};

// An application object without a GUI: the tests need an event loop for signals, timers and
// processes, but no display.
QTEST_GUILESS_MAIN(tst_Mqtt)
#include "tst_mqtt.moc"
