/*
 * Lets the operator pick an id from 1 to 16 and adds it as a pack under one fixed port node. Each
 * click on the OK button goes through BtnOKClick, which checks the id, the port node and
 * duplicates before it changes the tree. The dialog stays open until it is closed.
 */
#include "devices/TForm_AddPort.h"

#include "app/AppContext.h"
#include "app/Language.h"
#include "devices/DeviceTree.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TForm_AddPort::TForm_AddPort(AppContext &context, DeviceTree &tree, QTreeWidgetItem *portNode,
                             QWidget *parent)
    : QDialog(parent)
    , m_context(context)
    , m_tree(tree)
    , m_portNode(portNode)
{
    setObjectName(QStringLiteral("Form_AddPort"));
    setFixedSize(268, 121);
    const bool chinese = context.language().isChinese();
    setWindowTitle(chinese ? QStringLiteral("增加端口") : QStringLiteral("Add ID"));

    m_label = new QLabel(chinese ? QStringLiteral("选择 ID") : QStringLiteral("Select ID"), this);
    m_label->setObjectName(QStringLiteral("PACKIDL"));
    m_label->setGeometry(16, 24, 70, 21);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_packId = new QComboBox(this);
    m_packId->setObjectName(QStringLiteral("PACKID"));
    m_packId->setGeometry(92, 22, 145, 24);
    m_packId->setEditable(true);
    // The line edit exists only once the box is editable, and it is needed to centre the text.
    // Read-only keeps the choice to the listed ids.
    m_packId->lineEdit()->setReadOnly(true);
    m_packId->lineEdit()->setAlignment(Qt::AlignCenter);
    for (int i = 1; i <= 16; ++i)
        m_packId->addItem(QString::number(i));
    m_packId->setCurrentIndex(0);

    m_ok = new QPushButton(chinese ? QStringLiteral("确定") : QStringLiteral("Ok"), this);
    m_ok->setObjectName(QStringLiteral("BtnOK"));
    m_ok->setGeometry(40, 67, 96, 25);
    m_cancel = new QPushButton(chinese ? QStringLiteral("取消") : QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("BtnCancel"));
    m_cancel->setGeometry(144, 67, 96, 25);
    connect(m_ok, &QPushButton::clicked, this, &TForm_AddPort::BtnOKClick);
    connect(m_cancel, &QPushButton::clicked, this, &TForm_AddPort::BtnCancelClick);
}

void TForm_AddPort::BtnOKClick()
{
    const QString id = m_packId->currentText().trimmed();
    if (id.isEmpty()) {
        m_context.InfoBox(
            m_context.pick(QStringLiteral("端口不能为空！"), QStringLiteral("The serial port not null!")));
        return;
    }
    if (!m_portNode)
        return;
    // Must match the text of existing pack nodes exactly, as hasPack compares whole strings: id 3
    // gives "Pack3".
    const QString packText = QStringLiteral("Pack") + id;
    // Looks only under ports with this text, so Pack3 may exist under COM3 and COM4 at once.
    if (m_tree.hasPack(m_portNode->text(0), packText)) {
        m_context.InfoBox(m_context.pick(QStringLiteral("端口已经存在！"),
                                         QStringLiteral("The serial port already exists!")));
        return;
    }
    m_tree.addPackNode(m_portNode, packText);
    // Opens the port after the pack is in, so the new node can be seen.
    m_portNode->setExpanded(true);
    m_tree.viewport()->update();
}

void TForm_AddPort::BtnCancelClick()
{
    // Closing also ends the exec() call that showed the dialog.
    close();
}
