#include "engine/DeviceRoster.h"

#include "devices/DeviceAddress.h"

QStringList DeviceRoster::portNames() const
{
    QStringList names;
    for (const Port &port : m_ports)
        names << port.name;
    return names;
}

int DeviceRoster::addPort(const QString &name)
{
    for (int i = 0; i < m_ports.size(); ++i) {
        if (m_ports.at(i).name == name)
            return i;
    }
    m_ports.append({ name, {} });
    return int(m_ports.size() - 1);
}

void DeviceRoster::addPack(const QString &port, const QString &node, bool ticked)
{
    Port &target = m_ports[addPort(port)];
    for (const Pack &pack : std::as_const(target.packs)) {
        if (pack.node == node)
            return;
    }
    target.packs.append({ node, ticked });
}

void DeviceRoster::setAllTicked(bool ticked)
{
    for (Port &port : m_ports) {
        for (Pack &pack : port.packs)
            pack.ticked = ticked;
    }
}

QStringList DeviceRoster::checkedDevices() const
{
    QStringList devices;
    for (const Port &port : m_ports) {
        for (const Pack &pack : port.packs) {
            if (pack.ticked)
                devices << DeviceAddress::checkedEntry(port.name, pack.node);
        }
    }
    return devices;
}

QList<DeviceListFile::Line> DeviceRoster::lines() const
{
    QList<DeviceListFile::Line> out;
    for (const Port &port : m_ports) {
        out.append({ 0, port.name });
        for (const Pack &pack : port.packs)
            out.append({ 1, pack.node });
    }
    return out;
}

DeviceRoster DeviceRoster::fromLines(const QList<DeviceListFile::Line> &lines, bool ticked)
{
    DeviceRoster roster;
    QString port;
    for (const DeviceListFile::Line &line : lines) {
        if (line.depth == 0) {
            port = line.text;
            roster.addPort(port);
        } else if (line.depth == 1 && !port.isEmpty()) {
            roster.addPack(port, line.text, ticked);
        }
    }
    return roster;
}
