#pragma once

#include "ui/devices/TAddNodeDialog.h"

class QTreeWidgetItem;

// Adds pack nodes under the port node it was handed; stays open for more.
class TForm_AddPort : public TAddNodeDialog
{
    Q_OBJECT
public:
    TForm_AddPort(AppContext &context, DeviceTree &tree, QTreeWidgetItem *portNode,
                  QWidget *parent = nullptr);

    QComboBox *packChooser() const { return m_chooser; }

public Q_SLOTS:
    void BtnOKClick();

private:
    QTreeWidgetItem *m_portNode = nullptr;
};
