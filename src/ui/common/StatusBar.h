#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QProgressBar>

// The window's status bar as the pages use it: LabelBar, panel 0 (the port's state), panel 3 (messages)
// and the progress bar that shares LabelBar's place.
class StatusBar : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Set once by the main window.
    void setWidgets(QLabel *labelBar, QLabel *panel0, QLabel *panel3, QProgressBar *progress);

    void setLabelBar(const QString &text);
    void setPanel3(const QString &text);
    QString panel3Text() const;
    void setPortState(const QString &text);
    QProgressBar *progress() const { return m_progress; }
    // The end of a long operation: its progress bar gives its place back to the status label, which then
    // shows the outcome even when no search has shown it yet.
    void endProgress();
    QLabel *labelBar() const { return m_labelBar; }

private:
    QPointer<QLabel> m_labelBar;
    QPointer<QLabel> m_panel0;
    QPointer<QLabel> m_panel3;
    QPointer<QProgressBar> m_progress;
};
