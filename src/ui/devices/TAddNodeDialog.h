#pragma once

#include "base/MessagePair.h"

#include <QDialog>

class AppContext;
class DeviceTree;
class QComboBox;
class QLabel;
class QPushButton;

// The frame the add-port and add-pack dialogs share: a label, a centred read-only chooser and OK/Cancel.
class TAddNodeDialog : public QDialog
{
    Q_OBJECT
public:
    struct Design
    {
        QString objectName;
        QSize clientSize;
        MessagePair title;
        QString labelName;
        MessagePair labelCaption;
        QString chooserName;
        int chooserTop = 0;
    };

public Q_SLOTS:
    void BtnCancelClick();

protected:
    TAddNodeDialog(AppContext &context, DeviceTree &tree, const Design &design, QWidget *parent);

    AppContext &m_context;
    DeviceTree &m_tree;
    QLabel *m_label = nullptr;
    QComboBox *m_chooser = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};
