#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The operation password prompt: one masked field and an OK button, no cancel button.
// Closing it any other way than with the OK button gives an empty entry.
class TLoginForm : public QDialog
{
    Q_OBJECT
public:
    explicit TLoginForm(bool chinese, QWidget *parent = nullptr);

    // What was typed when the OK button was pressed; empty otherwise.
    QString entry() const { return m_entry; }

    // Shows a new prompt modally and returns its entry.
    static QString prompt(bool chinese, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BtnOKClick();

    QLabel *m_label = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_ok = nullptr;
    QString m_entry;
    bool m_chinese = true;
};
