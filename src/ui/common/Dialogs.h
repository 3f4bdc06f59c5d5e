#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

// The window's message boxes, on top of the window; a responder answers them instead (tests, scripted
// runs).
class Dialogs : public QObject
{
    Q_OBJECT
public:
    // Gets the text, the icon and the buttons offered, returns the button chosen.
    using Responder = std::function<QMessageBox::StandardButton(const QString &, QMessageBox::Icon,
                                                                QMessageBox::StandardButtons)>;

    using QObject::QObject;

    void setWindow(QWidget *window) { m_window = window; }
    void setResponder(Responder responder) { m_responder = std::move(responder); }

    void InfoBox(const QString &text);
    // The same box without the information icon, for the messages that are only a note.
    void plainBox(const QString &text);
    void warningBox(const QString &text, const QString &caption);
    bool question(const QString &text, const QString &caption = QStringLiteral("Infomation"));

private:
    QMessageBox::StandardButton showBox(QMessageBox::Icon icon, const QString &caption, const QString &text,
                                        QMessageBox::StandardButtons buttons);

    QPointer<QWidget> m_window;
    Responder m_responder;
};
