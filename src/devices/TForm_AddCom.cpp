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
    : QDialog(parent)
    , m_context(context)
    , m_tree(tree)
{
    setObjectName(QStringLiteral("Form_AddCom"));
    setFixedSize(257, 107);
    const bool chinese = context.language().isChinese();
    setWindowTitle(chinese ? QStringLiteral("增加串口") : QStringLiteral("Add Com"));

    m_label = new QLabel(chinese ? QStringLiteral("选择串口") : QStringLiteral("Select Com"), this);
    m_label->setObjectName(QStringLiteral("COMBOXL"));
    m_label->setGeometry(16, 22, 70, 21);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_comBox = new QComboBox(this);
    m_comBox->setObjectName(QStringLiteral("COMBOX"));
    m_comBox->setGeometry(92, 20, 145, 24);
    // Centred text needs an editable line that the operator cannot type into.
    m_comBox->setEditable(true);
    m_comBox->lineEdit()->setReadOnly(true);
    m_comBox->lineEdit()->setAlignment(Qt::AlignCenter);
    m_comBox->addItems(PortList::systemPorts(context.settings().extraPorts));
    const int com1 = m_comBox->findText(QStringLiteral("COM1"));
    m_comBox->setCurrentIndex(com1 >= 0 ? com1 : 0);

    m_ok = new QPushButton(chinese ? QStringLiteral("确定") : QStringLiteral("Ok"), this);
    m_ok->setObjectName(QStringLiteral("BtnOK"));
    m_ok->setGeometry(40, 67, 96, 25);
    m_cancel = new QPushButton(chinese ? QStringLiteral("取消") : QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("BtnCancel"));
    m_cancel->setGeometry(144, 67, 96, 25);
    connect(m_ok, &QPushButton::clicked, this, &TForm_AddCom::BtnOKClick);
    connect(m_cancel, &QPushButton::clicked, this, &TForm_AddCom::BtnCancelClick);
}

void TForm_AddCom::BtnOKClick()
{
    const QString port = m_comBox->currentText().trimmed();
    if (port.isEmpty()) {
        m_context.InfoBox(
            m_context.pick(QStringLiteral("串口不能为空！"), QStringLiteral("The serial port not null!")));
        return;
    }
    if (m_tree.findNode(port)) {
        m_context.InfoBox(m_context.pick(QStringLiteral("串口已经存在！"),
                                         QStringLiteral("The serial port already exists!")));
        return;
    }
    m_tree.addPortNode(port);
    m_tree.viewport()->update();
}

void TForm_AddCom::BtnCancelClick()
{
    close();
}
