/*
 * Keeps ports and their packs as a two-level list and turns it into the depth-numbered lines of
 * the device file and back. Edits by index are range-checked; addPort and addPack look names up
 * and add what is absent. load and save only move lines between DeviceListFile and the pair
 * fromLines and lines. Those lines carry no ticks, so a load is given one tick state for the whole
 * roster.
 */
#include "engine/DeviceRoster.h"

#include "pack/DeviceAddress.h"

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
    appendPort(name);
    return int(m_ports.size() - 1);
}

void DeviceRoster::addPack(const QString &port, const QString &node, bool ticked)
{
    // addPort may append to m_ports, so the reference is taken only after the list has grown.
    Port &target = m_ports[addPort(port)];
    // A node already there keeps its own tick; the ticked argument counts for a new pack only.
    for (const Pack &pack : std::as_const(target.packs)) {
        if (pack.node == node)
            return;
    }
    target.packs.append({ node, ticked, {} });
}

void DeviceRoster::appendPort(const QString &name)
{
    m_ports.append({ name, {} });
}

bool DeviceRoster::appendPack(int port, const QString &node)
{
    if (port < 0 || port >= m_ports.size())
        return false;
    m_ports[port].packs.append({ node, false, {} });
    return true;
}

bool DeviceRoster::setTicks(const QList<Tick> &ticks)
{
    bool all = true;
    for (const Tick &tick : ticks) {
        if (tick.port < 0 || tick.port >= m_ports.size() || tick.pack < 0
            || tick.pack >= m_ports.at(tick.port).packs.size()) {
            all = false;
            continue;
        }
        m_ports[tick.port].packs[tick.pack].ticked = tick.ticked;
    }
    return all;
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
        for (const Pack &pack : port.packs) {
            out.append({ 1, pack.node });
            out.append(pack.below);
        }
    }
    return out;
}

DeviceRoster DeviceRoster::fromLines(const QList<DeviceListFile::Line> &lines, bool ticked)
{
    DeviceRoster roster;
    for (const DeviceListFile::Line &line : lines) {
        // A deeper line with no port before it becomes a port too, so last() below has a port to
        // return. Depths 0, 1, 2 in a row give a port, its pack and a line kept in that pack's
        // below.
        if (line.depth <= 0 || roster.m_ports.isEmpty()) {
            roster.appendPort(line.text);
            continue;
        }
        QList<Pack> &packs = roster.m_ports.last().packs;
        if (line.depth == 1 || packs.isEmpty())
            packs.append({ line.text, ticked, {} });
        else
            packs.last().below.append(line);
    }
    return roster;
}

DeviceRoster DeviceRoster::load(const QString &path, bool ticked, DeviceListFile::LoadResult *file)
{
    const DeviceListFile::LoadResult result = DeviceListFile::load(path);
    if (file)
        *file = result;
    return fromLines(result.lines, ticked);
}

bool DeviceRoster::save(const QString &path, QString *error) const
{
    return DeviceListFile::save(path, lines(), error);
}
