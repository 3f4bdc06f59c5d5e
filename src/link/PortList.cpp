/*
 * Lists the system's serial ports, then the caller's extra ones.
 */
#include "link/PortList.h"

#include <QSerialPortInfo>

namespace PortList {

QStringList systemPorts(const QStringList &extraPorts)
{
    QStringList ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports << info.portName();
    ports.sort();
    // Extras come after the sort and so keep their given order; blanks and names already listed
    // are skipped.
    for (const QString &extra : extraPorts) {
        const QString trimmed = extra.trimmed();
        if (!trimmed.isEmpty() && !ports.contains(trimmed))
            ports << trimmed;
    }
    return ports;
}

} // namespace PortList
