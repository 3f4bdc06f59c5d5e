#pragma once

#include <QWidget>

class QLabel;

// The splash shown while the main window starts.
class TLogoForm : public QWidget
{
    Q_OBJECT
public:
    // `loadError` receives the reason when the picture could not be loaded.
    explicit TLogoForm(const QString &programDir, QString *loadError = nullptr, QWidget *parent = nullptr);

    void showAndPaint();

private:
    QLabel *m_image = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_title = nullptr;
};
