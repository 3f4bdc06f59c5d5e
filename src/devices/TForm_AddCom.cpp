/*
 * Offers the system's serial ports and adds the chosen one to the tree as a port node. The list is
 * read once, when the dialog is built; each click on the OK button runs BtnOKClick, which turns
 * down an empty or already present name before it calls addPortNode.
 */
#include "devices/TForm_AddCom.h"

#include "app/AppContext.h"
#include "app/Language.h"
#include "app/ProgramSettings.h"
#include "devices/DeviceTree.h"
#include "link/PortList.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TForm_AddCom::TForm_AddCom(AppContext &context, DeviceTree &tree, QWidget *parent)
    : TAddNodeDialog(context, tree,
                     { QStringLiteral("Form_AddCom"),
                       QSize(257, 107),
                       { QStringLiteral("增加串口"), QStringLiteral("Add Com") },
                       QStringLiteral("COMBOXL"),
                       { QStringLiteral("选择串口"), QStringLiteral("Select Com") },
                       QStringLiteral("COMBOX"),
                       20 },
                     parent)
{
    m_chooser->addItems(PortList::systemPorts(context.settings().extraPorts));
    const int com1 = m_chooser->findText(QStringLiteral("COM1"));
    // findText gives -1 when COM1 is not listed, and the first entry is taken instead.
    m_chooser->setCurrentIndex(com1 >= 0 ? com1 : 0);
    connect(m_ok, &QPushButton::clicked, this, &TForm_AddCom::BtnOKClick);
}

void TForm_AddCom::BtnOKClick()
{
    const QString port = m_chooser->currentText().trimmed();
    if (port.isEmpty()) {
        m_context.InfoBox(
            m_context.pick(QStringLiteral("串口不能为空！"), QStringLiteral("The serial port not null!")));
        return;
    }
    // findNode compares the exact text at every level, so a name that a pack node bears is refused
    // as well.
    if (m_tree.findNode(port)) {
        m_context.InfoBox(m_context.pick(QStringLiteral("串口已经存在！"),
                                         QStringLiteral("The serial port already exists!")));
        return;
    }
    m_tree.addPortNode(port);
    m_tree.viewport()->update();
}
