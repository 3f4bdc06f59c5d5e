#pragma once

#include "base/Task.h"

#include <QPointer>
#include <QStringList>
#include <optional>

class AppContext;
class DeviceTree;
class LivePage;
class QLabel;

// Finds the packs that answer on the serial ports: the engine makes them its roster, which the device tree
// shows.
class PackSearch
{
public:
    // panelInfo: the strip above the tree that tells when nothing was found.
    PackSearch(AppContext &context, DeviceTree &tree, LivePage &page, QLabel *panelInfo);

    // The ports to probe; the system's list (with the extra ports of the settings) unless set.
    void setPorts(const QStringList &ports) { m_ports = ports; }
    QStringList ports() const;

    // Probes addresses 1..16 on every port; gives the number of packs found when the search has ended.
    // The search keeps a copy of this object, so a temporary may start it.
    Task<int> SearchDevices() const;

private:
    static Task<int> search(PackSearch self);

    AppContext &m_context;
    DeviceTree &m_tree;
    LivePage &m_page;
    QPointer<QLabel> m_panelInfo;
    std::optional<QStringList> m_ports;
};
