// The simulator's lines on a POSIX system: pseudo-terminals and serial devices.
#include "SimPort.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// Opens the line's descriptor, either the master end of a new pseudo-terminal or a serial device,
// and moves raw bytes between it and the port's parser and reply queue. An open must succeed
// before watchLine, because the notifier, the reads and the writes work on the m_fd it stores.
// Readable events then drain the descriptor into takeIn and parse, while replies come back through
// writeToLine once sendNext finds them due.
Q_DECLARE_LOGGING_CATEGORY(lcSim)

namespace {

// Reads errno, so call it before close() or anything else that may overwrite the failure's code.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

speed_t speedOf(int baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        // B0 doubles as the "unsupported" mark that openDevice tests for; as a real line speed it
        // would mean hang up.
        return B0;
    }
}

bool makeRaw(int fd, speed_t speed)
{
    termios tio {};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines and CREAD enables the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

} // namespace

bool SimPort::openPty()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        m_error = systemError("posix_openpt");
        return false;
    }
    char name[128] = {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        m_error = systemError("pseudo-terminal");
        ::close(master);
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The speed is nominal here: the pacing of a pseudo-terminal comes from wireNs, not from
    // termios.
    if (slave < 0 || !makeRaw(slave, B9600)) {
        m_error = systemError("pseudo-terminal slave");
        if (slave >= 0)
            ::close(slave);
        ::close(master);
        return false;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    m_fd = master;
    // With no slave descriptor open, reading the master can fail with EIO, which onReadable takes
    // for a dead line.
    m_slaveHold = slave;
    m_slavePath = QString::fromLocal8Bit(name);
    return true;
}

bool SimPort::openDevice()
{
    const int baud = m_options.baud > 0 ? m_options.baud : 9600;
    const speed_t speed = speedOf(baud);
    if (speed == B0) {
        m_error = QStringLiteral("unsupported baud rate %1").arg(baud);
        return false;
    }
    const QByteArray path = QFile::encodeName(m_options.device);
    // O_NONBLOCK keeps the open from waiting for a carrier and lets onReadable's loop end with
    // EAGAIN.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_error = systemError(path.constData());
        return false;
    }
    if (!makeRaw(fd, speed)) {
        m_error = systemError(path.constData());
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_slavePath = m_options.device;
    return true;
}

void SimPort::watchLine()
{
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SimPort::onReadable);
}

void SimPort::closeLine()
{
    // The notifier outlives this call as a child object, so it must stop watching before its
    // descriptor is closed.
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_slaveHold >= 0)
        ::close(m_slaveHold);
}

void SimPort::onReadable()
{
    ++m_wakeups;
    // One arrival time serves the whole wakeup; takeIn queues later chunks behind earlier ones
    // through m_lineFreeNs.
    const qint64 now = m_clock.nsecsElapsed();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            takeIn(QByteArray(buffer, n), now);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // End of file or a hard error: the line is gone; stop listening rather than spin on it.
        m_error = n == 0 ? QStringLiteral("end of file") : systemError("read");
        qCWarning(lcSim) << m_slavePath << m_error;
        m_notifier->setEnabled(false);
        break;
    }
    parse(false);
    // Leftover bytes get until 30 ms after their modelled arrival: 8 bytes at 9600 baud take 8.33
    // ms, so the timer is set to at most 39 ms.
    if (m_in.isEmpty())
        m_gapTimer.stop();
    else
        startAt(m_gapTimer, m_lineFreeNs, FrameGapMs);
}

void SimPort::writeToLine(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // May accept only part of the bytes, so the loop goes on with the rest.
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n > 0) {
            data += n;
            left -= n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // Nobody drains the line (the program has the port closed): the bytes are lost, as on a wire.
            qCDebug(lcSim) << m_slavePath << "dropped" << left << "reply bytes";
            return;
        }
    }
}
