/*
 * Builds a fixed-size dialog from a Design record: one captioned chooser with OK and Cancel
 * beneath it. Only Cancel is connected here. The derived dialogs fill the chooser and connect OK
 * in their own constructors, which works because the base constructor has created both widgets by
 * then.
 */
#include "ui/devices/TAddNodeDialog.h"

#include "base/Language.h"
#include "ui/common/AppContext.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TAddNodeDialog::TAddNodeDialog(AppContext &context, DeviceTree &tree, const Design &design, QWidget *parent)
    : QDialog(parent)
    , m_context(context)
    , m_tree(tree)
{
    setObjectName(design.objectName);
    setFixedSize(design.clientSize);
    setWindowTitle(context.pick(design.title));

    m_label = new QLabel(context.pick(design.labelCaption), this);
    m_label->setObjectName(design.labelName);
    // The label starts two pixels below the chooser and is three pixels shorter, so their centres
    // nearly meet: with chooserTop 20 it spans 22 to 43 beside 20 to 44.
    m_label->setGeometry(16, design.chooserTop + 2, 70, 21);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_chooser = new QComboBox(this);
    m_chooser->setObjectName(design.chooserName);
    m_chooser->setGeometry(92, design.chooserTop, 145, 24);
    // Centred text needs an editable line that the operator cannot type into.
    m_chooser->setEditable(true);
    m_chooser->lineEdit()->setReadOnly(true);
    m_chooser->lineEdit()->setAlignment(Qt::AlignCenter);

    m_ok = new QPushButton(context.pick(QStringLiteral("确定"), QStringLiteral("Ok")), this);
    m_ok->setObjectName(QStringLiteral("BtnOK"));
    m_ok->setGeometry(40, 67, 96, 25);
    m_cancel = new QPushButton(context.pick(QStringLiteral("取消"), QStringLiteral("Cancel")), this);
    m_cancel->setObjectName(QStringLiteral("BtnCancel"));
    m_cancel->setGeometry(144, 67, 96, 25);
    connect(m_cancel, &QPushButton::clicked, this, &TAddNodeDialog::BtnCancelClick);
}

void TAddNodeDialog::BtnCancelClick()
{
    close();
}
