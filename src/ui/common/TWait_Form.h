/*
 * Declares the notice window, whose child widgets and movie belong to it through Qt's parent
 * ownership, so the raw pointers need no deletion.
 */
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QMovie;

// Half-transparent window shown while the pack search runs.
class TWait_Form : public QWidget
{
    Q_OBJECT
public:
    TWait_Form(const QString &programDir, bool chinese, QWidget *parent = nullptr);

    void setMessage(const QString &text);
    QProgressBar *progressBar() const { return m_progress; }
    void showAndPaint();

private:
    QLabel *m_image = nullptr;
    QLabel *m_message = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_hint = nullptr;
    // Stays null when there is no animation file.
    QMovie *m_movie = nullptr;
};
