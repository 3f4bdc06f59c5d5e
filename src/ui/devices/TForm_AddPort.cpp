#include "ui/devices/TForm_AddPort.h"

#include "base/Language.h"
#include "pack/DeviceAddress.h"
#include "ui/common/AppContext.h"
#include "ui/devices/DeviceTree.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TForm_AddPort::TForm_AddPort(AppContext &context, DeviceTree &tree, QTreeWidgetItem *portNode,
                             QWidget *parent)
    : TAddNodeDialog(context, tree,
                     { QStringLiteral("Form_AddPort"),
                       QSize(268, 121),
                       { QStringLiteral("增加端口"), QStringLiteral("Add ID") },
                       QStringLiteral("PACKIDL"),
                       { QStringLiteral("选择 ID"), QStringLiteral("Select ID") },
                       QStringLiteral("PACKID"),
                       22 },
                     parent)
    , m_portNode(portNode)
{
    // The same range of addresses, 1 to 16, that PackSearch probes; the check in BtnOKClick() is
    // wider.
    for (int i = 1; i <= 16; ++i)
        m_chooser->addItem(QString::number(i));
    m_chooser->setCurrentIndex(0);
    connect(m_ok, &QPushButton::clicked, this, &TForm_AddPort::BtnOKClick);
}

void TForm_AddPort::BtnOKClick()
{
    const QString id = m_chooser->currentText().trimmed();
    if (id.isEmpty()) {
        m_context.dialogs().InfoBox(
            m_context.pick(QStringLiteral("端口不能为空！"), QStringLiteral("The serial port not null!")));
        return;
    }
    // Only a bus address can become the target of a command; 0 would be a broadcast to every pack.
    const std::optional<quint8> address = DeviceAddress::busAddress(id);
    if (!address) {
        m_context.dialogs().InfoBox(
            m_context.pick(QStringLiteral("设备地址无效：") + id + QStringLiteral("\r地址范围为 1-247"),
                           QStringLiteral("Invalid device address: ") + id
                               + QStringLiteral("\rThe address must be 1 to 247")));
        return;
    }
    if (!m_portNode)
        return;
    const QString packText = DeviceAddress::packNodeText(*address);
    const QString port = m_portNode->text(0);
    if (m_tree.hasPack(port, packText)) {
        m_context.dialogs().InfoBox(
            m_context.pick(QStringLiteral("%1 已经存在于 %2！").arg(packText, port),
                           QStringLiteral("%1 already exists on %2!").arg(packText, port)));
        return;
    }
    // A pack is added to be watched: it comes ticked, and the dialog has done its work.
    if (QTreeWidgetItem *pack = m_tree.addPackNode(m_portNode, packText))
        pack->setCheckState(0, Qt::Checked);
    m_portNode->setExpanded(true);
    m_tree.viewport()->update();
    accept();
}
