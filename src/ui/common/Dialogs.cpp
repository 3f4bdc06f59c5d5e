#include "ui/common/Dialogs.h"

#include "ui/common/LanguageApplier.h"

#include <QCoreApplication>

QMessageBox::StandardButton Dialogs::showBox(QMessageBox::Icon icon, const QString &caption,
                                             const QString &text, QMessageBox::StandardButtons buttons)
{
    if (m_responder)
        return m_responder(text, icon, buttons);
    QMessageBox box(icon, caption, withLineBreaks(text), buttons, m_window);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return QMessageBox::StandardButton(box.exec());
}

void Dialogs::InfoBox(const QString &text)
{
    showBox(QMessageBox::Information, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

void Dialogs::plainBox(const QString &text)
{
    showBox(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

void Dialogs::warningBox(const QString &text, const QString &caption)
{
    showBox(QMessageBox::Warning, caption, text, QMessageBox::Ok);
}

bool Dialogs::question(const QString &text, const QString &caption)
{
    return showBox(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}
