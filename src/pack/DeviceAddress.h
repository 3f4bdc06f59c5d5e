#pragma once

#include <QString>
#include <optional>

// The text forms of one pack on one port: tree node "Pack3", checked entry "COM3-Pack3", database "COM3_3".
namespace DeviceAddress {

QString packNodeText(int address);
QString checkedEntry(const QString &port, const QString &packNode);
// Text before the last "-Pack": port paths may themselves hold "-".
QString PortOfDevice(const QString &entry);
// Text from the first "Pack" on with every "Pack" removed: "3" for COM3-Pack3.
QString PackOfDevice(const QString &entry);
QString databaseAddress(const QString &port, const QString &pack);
// The bus address of a pack id such as "3": 1..247 in plain decimal, blanks around it allowed. Anything
// else (0 would be a broadcast that every pack on the line obeys) gives nullopt.
std::optional<quint8> busAddress(const QString &packId);

} // namespace DeviceAddress
