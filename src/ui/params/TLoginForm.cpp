/*
 * Asks for a password in a small modal window and hands back what was typed, without judging it.
 * prompt() creates the form, runs it and reads the entry; showEvent() resets the state, and
 * BtnOKClick() is the one place that fills the entry.
 */
#include "ui/params/TLoginForm.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

TLoginForm::TLoginForm(bool chinese, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_chinese(chinese)
{
    setObjectName(QStringLiteral("LoginForm"));
    setWindowTitle(QStringLiteral("用户验证"));
    setFixedSize(341, 119);

    m_label = new QLabel(QStringLiteral("请输入操作密码"), this);
    m_label->setObjectName(QStringLiteral("cxLabel14"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("Password1"));
    m_password->setEchoMode(QLineEdit::Password);
    m_ok = new QPushButton(QStringLiteral("确认【&O】"), this);
    m_ok->setObjectName(QStringLiteral("BtnOK"));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &TLoginForm::BtnOKClick);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->addWidget(m_label, 0, 0, 1, 2);
    layout->addWidget(m_password, 1, 0, 1, 2);
    layout->addWidget(m_ok, 2, 1, Qt::AlignRight);
    layout->setColumnStretch(0, 1);
}

// Sets the language and clears both the entry and the field, so a form shown again cannot return
// an earlier password. The texts come before the size because minimumSizeHint() depends on them.
void TLoginForm::showEvent(QShowEvent *event)
{
    m_label->setText(m_chinese ? QStringLiteral("请输入操作密码")
                               : QStringLiteral("Please enter an operation password"));
    setWindowTitle(m_chinese ? QStringLiteral("用户验证") : QStringLiteral("Login User"));
    m_entry.clear();
    m_password->clear();
    // The design size, unless a large font needs more.
    setFixedSize(QSize(341, 119).expandedTo(minimumSizeHint()));
    m_password->setFocus();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TLoginForm::BtnOKClick()
{
    // The entry must be copied before the field is cleared, and both before accept() ends the
    // modal loop.
    m_entry = m_password->text();
    m_password->clear();
    accept();
}

QString TLoginForm::prompt(bool chinese, QWidget *parent)
{
    TLoginForm form(chinese, parent);
    // The result code can be ignored: a form closed without OK still has the empty entry set by
    // showEvent().
    form.exec();
    return form.entry();
}
