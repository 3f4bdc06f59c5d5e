#pragma once

// Real servers for the fleet tests, started on 127.0.0.1 on a free port and stopped again: a mosquitto
// broker run by the test itself, and a PostgreSQL server through scripts/pg-server.sh.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A port nobody listens on now (the kernel's choice of a free one).
inline int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

inline QString serverProgram(const QString &name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(
            name, { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin") });
    return found;
}

// mosquitto on 127.0.0.1 without a store, so a restart forgets every retained message.
class Broker
{
public:
    static QString program() { return serverProgram(QStringLiteral("mosquitto")); }

    // The broker's certificate and key (both readable by every user): a listener that speaks only TLS.
    struct Tls
    {
        QString certificate;
        QString key;
    };

    // user/password: a broker that takes only this user; empty: anonymous clients.
    explicit Broker(const QString &user = {}, const QString &password = {},
                    const std::optional<Tls> &tls = {})
        : m_port(freePort())
    {
        QString config
            = QStringLiteral("listener %1 127.0.0.1\npersistence false\nlog_dest stderr\n").arg(m_port);
        if (tls)
            config += QStringLiteral("certfile ") + tls->certificate + QStringLiteral("\nkeyfile ") + tls->key
                + u'\n';
        if (user.isEmpty()) {
            config += QStringLiteral("allow_anonymous true\n");
        } else {
            const QString passwords = m_dir.filePath(QStringLiteral("passwords"));
            QProcess::execute(serverProgram(QStringLiteral("mosquitto_passwd")),
                              { QStringLiteral("-b"), QStringLiteral("-c"), passwords, user, password });
            config += QStringLiteral("allow_anonymous false\npassword_file ") + passwords + u'\n';
            // Started as root, the broker reads it as the user it drops to.
            QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFileDevice::ExeOther);
            QFile::setPermissions(passwords, QFile::permissions(passwords) | QFileDevice::ReadOther);
        }
        QFile file(m_dir.filePath(QStringLiteral("mosquitto.conf")));
        if (file.open(QIODevice::WriteOnly))
            file.write(config.toUtf8());
    }
    ~Broker() { kill(); }

    int port() const { return m_port; }

    // True once the broker says it runs (it has opened its listener then).
    bool start()
    {
        m_log.clear();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(m_process.get(), &QProcess::readyRead, m_process.get(),
                         [this] { m_log += m_process->readAll(); });
        m_process->start(program(),
                         { QStringLiteral("-c"), m_dir.filePath(QStringLiteral("mosquitto.conf")) });
        QSignalSpy output(m_process.get(), &QProcess::readyRead);
        const QDeadlineTimer deadline(10000);
        while (!m_log.contains(" running") && m_process->state() != QProcess::NotRunning
               && !deadline.hasExpired())
            output.wait(int(qMax<qint64>(1, deadline.remainingTime())));
        return m_log.contains(" running");
    }
    // Gone at once, as a crashed broker would be.
    void kill()
    {
        if (!m_process)
            return;
        m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }
    QByteArray log() const { return m_log; }

private:
    QTemporaryDir m_dir;
    int m_port;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_log;
};

// PostgreSQL in a temporary folder, user "cellvane" with the given password, database "cellvane".
class PgServer
{
public:
    static QString script() { return QStringLiteral(CELLVANE_SOURCE_DIR "/scripts/pg-server.sh"); }
    static bool installed()
    {
        return !QDir(QStringLiteral("/usr/lib/postgresql"))
                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                    .isEmpty();
    }

    // tlsDir: the files of scripts/tls-certs.sh, for a server that speaks TLS; empty: plain.
    explicit PgServer(const QString &password, const QString &tlsDir = {})
        : m_password(password)
        , m_tlsDir(tlsDir)
        , m_port(freePort())
    {
        // A server run as another user than root must reach its folder.
        QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFileDevice::ExeOther);
    }
    ~PgServer() { stop(); }

    int port() const { return m_port; }
    QString error() const { return m_error; }

    bool start()
    {
        QStringList args { QStringLiteral("start"), folder(), QString::number(m_port), m_password };
        if (!m_tlsDir.isEmpty())
            args << m_tlsDir;
        return run(args);
    }
    bool stop() { return run({ QStringLiteral("stop"), folder() }); }

private:
    QString folder() const { return m_dir.filePath(QStringLiteral("pg")); }
    bool run(const QStringList &args)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(script(), args);
        if (!process.waitForFinished(120000)) {
            process.kill();
            m_error = QStringLiteral("pg-server.sh timed out");
            return false;
        }
        m_error = QString::fromUtf8(process.readAll());
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    QString m_password;
    QString m_tlsDir;
    int m_port;
    QString m_error;
};
