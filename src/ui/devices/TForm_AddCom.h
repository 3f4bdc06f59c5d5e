#pragma once

#include "ui/devices/TAddNodeDialog.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

// Adds port nodes to the device tree; stays open so that several ports can be added in a row. Besides the
// serial ports it takes a network line (a serial device server or a Modbus TCP gateway) by host and port.
class TForm_AddCom : public TAddNodeDialog
{
    Q_OBJECT
public:
    TForm_AddCom(AppContext &context, DeviceTree &tree, QWidget *parent = nullptr);

    QComboBox *portChooser() const { return m_chooser; }
    QCheckBox *networkChoice() const { return m_network; }
    QComboBox *networkKind() const { return m_kind; }
    QLineEdit *networkHost() const { return m_host; }
    QSpinBox *networkPort() const { return m_portNumber; }

public Q_SLOTS:
    void BtnOKClick();

private:
    void showNetwork(bool shown);

    QCheckBox *m_network = nullptr;
    QComboBox *m_kind = nullptr;
    QLineEdit *m_host = nullptr;
    QSpinBox *m_portNumber = nullptr;
    QList<QWidget *> m_networkRows;
    QSize m_designSize;
};
