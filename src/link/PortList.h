#pragma once

#include <QStringList>

// The serial ports the program offers: the system's ports sorted by name, then the extra paths
// (virtual and pseudo-terminal ports, which the system does not list).
namespace PortList {
QStringList systemPorts(const QStringList &extraPorts);
}
