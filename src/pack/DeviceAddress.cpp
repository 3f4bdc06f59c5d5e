/*
 * Builds the text forms of a pack's address and splits them again: an entry from checkedEntry
 * yields its port and pack id, and busAddress turns such an id into a number after checking form
 * and range.
 */
#include "pack/DeviceAddress.h"

namespace DeviceAddress {

QString packNodeText(int address)
{
    return QStringLiteral("Pack") + QString::number(address);
}

QString checkedEntry(const QString &port, const QString &packNode)
{
    return port + QLatin1Char('-') + packNode;
}

QString PortOfDevice(const QString &entry)
{
    const qsizetype cut = entry.lastIndexOf(QStringLiteral("-Pack"));
    if (cut >= 0)
        return entry.left(cut);
    // Without "-Pack" the last dash separates the port, and an entry with no dash counts as a port
    // alone.
    const qsizetype dash = entry.lastIndexOf(QLatin1Char('-'));
    return dash >= 0 ? entry.left(dash) : entry;
}

QString PackOfDevice(const QString &entry)
{
    const qsizetype cut = entry.lastIndexOf(QStringLiteral("-Pack"));
    // Starting after the matched dash keeps a "Pack" inside the port out of the result:
    // "Pack1-Pack3" gives "3".
    const qsizetype from = cut >= 0 ? cut + 1 : entry.indexOf(QStringLiteral("Pack"));
    if (from < 0)
        return QString();
    return entry.mid(from).remove(QStringLiteral("Pack"));
}

QString databaseAddress(const QString &port, const QString &pack)
{
    return port + QLatin1Char('_') + pack;
}

std::optional<quint8> busAddress(const QString &packId)
{
    const QString id = packId.trimmed();
    bool ok = false;
    const int address = id.toInt(&ok);
    // Only the plain decimal form: "016" or "+16" would reach pack 16 under a name that the replies of pack
    // 16 (written as 16) never match.
    if (!ok || address < 1 || address > 247 || id != QString::number(address))
        return std::nullopt;
    return quint8(address);
}

} // namespace DeviceAddress
