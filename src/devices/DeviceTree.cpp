#include "devices/DeviceTree.h"

#include "devices/DeviceAddress.h"

DeviceTree::DeviceTree(AppContext &context, QWidget *parent)
    : QTreeWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("pnCheckTree1"));
    setHeaderHidden(true);
}

QStringList DeviceTree::CheckedDevices() const
{
    QStringList devices;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem *port = topLevelItem(i);
        for (int j = 0; j < port->childCount(); ++j) {
            const QTreeWidgetItem *pack = port->child(j);
            if (pack->checkState(0) == Qt::Checked)
                devices << DeviceAddress::checkedEntry(port->text(0), pack->text(0));
        }
    }
    return devices;
}
