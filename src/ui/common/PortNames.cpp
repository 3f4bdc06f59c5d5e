#include "ui/common/PortNames.h"

namespace {

// The device's own name: a network port is whole, a path loses its folders.
QString baseName(const QString &port)
{
    if (port.contains(QLatin1String("://")))
        return port;
    return port.mid(port.lastIndexOf(u'/') + 1);
}

qsizetype commonPrefix(const QString &a, const QString &b)
{
    const qsizetype n = qMin(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a.at(i) == b.at(i))
        ++i;
    return i;
}

} // namespace

PortNames::Short PortNames::shortName(const QString &port, const QStringList &others)
{
    // Short names (COM3, /dev/ttyUSB0, a gateway) fit as they are.
    constexpr qsizetype Fits = 12;
    if (port.size() <= Fits)
        return { port, Qt::ElideMiddle };
    const QString base = baseName(port);
    // A bare number says nothing without its folder.
    if (base.size() < 4)
        return { port, Qt::ElideMiddle };
    qsizetype shared = 0;
    for (const QString &other : others) {
        if (other != port)
            shared = qMax(shared, commonPrefix(base, baseName(other)));
    }
    // A few characters of what they share stay, so that the cut is seen to be one.
    constexpr qsizetype Kept = 2;
    if (shared <= Kept + 1)
        return { base, Qt::ElideMiddle };
    return { QString(QChar(0x2026)) + base.mid(shared - Kept), Qt::ElideRight };
}
