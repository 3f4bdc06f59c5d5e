#pragma once

#include "devices/DeviceListFile.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// The ports and packs the operator works with, and which packs are ticked for polling and recording.
// Kept in COMLIST.INI (without the ticks); the device tree of the window shows and edits it.
class DeviceRoster
{
public:
    struct Pack
    {
        QString node; // "Pack3"
        bool ticked = false;
        friend bool operator==(const Pack &, const Pack &) = default;
    };
    struct Port
    {
        QString name;
        QList<Pack> packs;
        friend bool operator==(const Port &, const Port &) = default;
    };

    const QList<Port> &ports() const { return m_ports; }
    QStringList portNames() const;
    bool isEmpty() const { return m_ports.isEmpty(); }

    // Appends the port when it is not there yet; returns its index.
    int addPort(const QString &name);
    // Appends the pack node to the port (added when needed) unless it is there already.
    void addPack(const QString &port, const QString &node, bool ticked);
    void setAllTicked(bool ticked);
    void clear() { m_ports.clear(); }

    // "port-Pack3" for every ticked pack, in roster order.
    QStringList checkedDevices() const;

    QList<DeviceListFile::Line> lines() const;
    // Lines deeper than a pack are no pack of their own and are left out.
    static DeviceRoster fromLines(const QList<DeviceListFile::Line> &lines, bool ticked);

    friend bool operator==(const DeviceRoster &, const DeviceRoster &) = default;

private:
    QList<Port> m_ports;
};

Q_DECLARE_METATYPE(DeviceRoster)
