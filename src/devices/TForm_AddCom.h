#pragma once

#include "devices/TAddNodeDialog.h"

// Adds port nodes to the device tree; stays open so that several ports can be added in a row.
class TForm_AddCom : public TAddNodeDialog
{
    Q_OBJECT
public:
    TForm_AddCom(AppContext &context, DeviceTree &tree, QWidget *parent = nullptr);

    QComboBox *portChooser() const { return m_chooser; }

public Q_SLOTS:
    void BtnOKClick();
};
