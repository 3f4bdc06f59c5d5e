#pragma once

#include <QTreeWidget>

class AppContext;

// The operator's list of ports and packs (pnCheckTree1): a tick on a pack means it is polled and recorded.
class DeviceTree : public QTreeWidget
{
    Q_OBJECT
public:
    explicit DeviceTree(AppContext &context, QWidget *parent = nullptr);

    // Rebuilt from the ticks on every call, in tree order.
    QStringList CheckedDevices() const;

private:
    AppContext &m_context;
};
