#pragma once

#include <QDialog>

class AppContext;
class DeviceTree;
class QComboBox;
class QLabel;
class QPushButton;

// Adds port nodes to the device tree; stays open so that several ports can be added in a row.
class TForm_AddCom : public QDialog
{
    Q_OBJECT
public:
    TForm_AddCom(AppContext &context, DeviceTree &tree, QWidget *parent = nullptr);

    QComboBox *portChooser() const { return m_comBox; }

public Q_SLOTS:
    void BtnOKClick();
    void BtnCancelClick();

private:
    AppContext &m_context;
    DeviceTree &m_tree;
    QComboBox *m_comBox = nullptr;
    QLabel *m_label = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};
