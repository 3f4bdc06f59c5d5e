// The simulator's lines on Windows: only the network gateways (--tcp, --mbtcp); pseudo-terminals do not
// exist there, and a serial device is served from Linux.
#include "SimPort.h"

namespace {

QString unavailable()
{
    return QStringLiteral("on Windows the simulator serves network ports only: use --tcp HOST:PORT or "
                          "--mbtcp HOST:PORT (or a virtual COM pair with the simulator on Linux)");
}

} // namespace

bool SimPort::openPty()
{
    m_error = unavailable();
    return false;
}

bool SimPort::openDevice()
{
    m_error = unavailable();
    return false;
}

void SimPort::watchLine() { }

void SimPort::closeLine() { }

void SimPort::onReadable() { }

void SimPort::writeToLine(const QByteArray &) { }
