#pragma once

#include <QPointer>
#include <QStringList>
#include <optional>

class AppContext;
class QLabel;

// Finds the packs that answer on the serial ports and rebuilds the device tree from them.
class PackSearch
{
public:
    // panelInfo: the strip above the tree that tells when nothing was found.
    PackSearch(AppContext &context, QLabel *panelInfo);

    // The ports to probe; the system's list (with the extra ports of the settings) unless set.
    void setPorts(const QStringList &ports) { m_ports = ports; }
    QStringList ports() const;

    // Probes addresses 1..16 on every port; returns the number of packs found.
    int SearchDevices();

private:
    AppContext &m_context;
    QPointer<QLabel> m_panelInfo;
    std::optional<QStringList> m_ports;
};
