#pragma once

#include <QDialog>

class AppContext;
class DeviceTree;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidgetItem;

// Adds pack nodes under the port node it was handed; stays open for more.
class TForm_AddPort : public QDialog
{
    Q_OBJECT
public:
    TForm_AddPort(AppContext &context, DeviceTree &tree, QTreeWidgetItem *portNode,
                  QWidget *parent = nullptr);

    QComboBox *packChooser() const { return m_packId; }

public Q_SLOTS:
    void BtnOKClick();
    void BtnCancelClick();

private:
    AppContext &m_context;
    DeviceTree &m_tree;
    QTreeWidgetItem *m_portNode = nullptr;
    QComboBox *m_packId = nullptr;
    QLabel *m_label = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};
