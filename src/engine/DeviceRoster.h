#pragma once

#include "pack/DeviceListFile.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// The ports and packs the operator works with, and which packs are ticked for polling and recording.
// Kept in COMLIST.INI (without the ticks); the device tree of the window is a view of it.
class DeviceRoster
{
public:
    struct Pack
    {
        QString node; // "Pack3"
        bool ticked = false;
        // Lines of the file deeper than a pack: no pack of their own, kept so that the file saves as it came.
        QList<DeviceListFile::Line> below;
        friend bool operator==(const Pack &, const Pack &) = default;
    };
    struct Port
    {
        QString name;
        QList<Pack> packs;
        friend bool operator==(const Port &, const Port &) = default;
    };
    // A pack's tick, by its place in the roster.
    struct Tick
    {
        int port = 0;
        int pack = 0;
        bool ticked = false;
    };

    const QList<Port> &ports() const { return m_ports; }
    QStringList portNames() const;
    bool isEmpty() const { return m_ports.isEmpty(); }

    // Appends the port when it is not there yet; returns its index.
    int addPort(const QString &name);
    // Appends the pack node to the port (added when needed) unless it is there already.
    void addPack(const QString &port, const QString &node, bool ticked);
    // The tree's edits: at the end, whatever is there already (the dialogs refuse duplicates themselves).
    void appendPort(const QString &name);
    // False when there is no port at that index.
    bool appendPack(int port, const QString &node);
    // False when a tick names no pack; the others are applied.
    bool setTicks(const QList<Tick> &ticks);
    void setAllTicked(bool ticked);
    void clear() { m_ports.clear(); }

    // "port-Pack3" for every ticked pack, in roster order.
    QStringList checkedDevices() const;

    QList<DeviceListFile::Line> lines() const;
    // The lines as they come, duplicates included, so that they save as they were read.
    static DeviceRoster fromLines(const QList<DeviceListFile::Line> &lines, bool ticked);

    // COMLIST.INI: what could be read (everything before an error), and the file's outcome in `file`.
    static DeviceRoster load(const QString &path, bool ticked, DeviceListFile::LoadResult *file = nullptr);
    bool save(const QString &path, QString *error = nullptr) const;

    friend bool operator==(const DeviceRoster &, const DeviceRoster &) = default;

private:
    QList<Port> m_ports;
};

Q_DECLARE_METATYPE(DeviceRoster)
