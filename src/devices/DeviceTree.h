#pragma once

#include "devices/DeviceListFile.h"
#include "engine/DeviceRoster.h"

#include <QTreeWidget>

class AppContext;
class QMenu;

// The operator's list of ports and packs (pnCheckTree1): a tick on a pack means it is polled and recorded.
// Tick states: unticked, ticked, partly ticked (a node some of whose children are ticked).
class DeviceTree : public QTreeWidget
{
    Q_OBJECT
public:
    explicit DeviceTree(AppContext &context, QWidget *parent = nullptr);

    // "port-Pack3" for every ticked node that has a parent, in tree order; rebuilt on every call.
    QStringList CheckedDevices() const;

    // A port at the end of the top level, unticked and unselected.
    QTreeWidgetItem *addPortNode(const QString &port);
    // A pack node ("Pack3") at the end of a port's children, unticked and unselected.
    QTreeWidgetItem *addPackNode(QTreeWidgetItem *port, const QString &packText);
    // The first node in tree order with exactly this text, at any level.
    QTreeWidgetItem *findNode(const QString &text) const;
    // The first port node of exactly this text, or nullptr.
    QTreeWidgetItem *portNode(const QString &port) const;
    // Whether a port node of that text already has the child packText.
    bool hasPack(const QString &portText, const QString &packText) const;
    QStringList portNames() const;
    // Ticks every node at once (the search's result).
    void checkAll();

    // The ports and their packs with their ticks, for the engine.
    DeviceRoster roster() const;

    QList<DeviceListFile::Line> lines() const;
    void setLines(const QList<DeviceListFile::Line> &lines);
    // Loads COMLIST.INI and tells the operator what went wrong; the nodes read before an error stay.
    bool loadFromFile(const QString &path);
    bool saveToFile(const QString &path, QString *error = nullptr) const;

    // While a search fills the tree, the menu that edits it is off and its handlers do nothing.
    void setSearching(bool searching);
    bool searching() const { return m_searching; }

    // Selects the first node of that name; returns the pack id of its last pack child ("3" for Pack1 and
    // Pack3), empty when the name is unknown or the port has no pack.
    QString selectPortNode(const QString &port);

public Q_SLOTS:
    void ADDCOMClick();
    void ADDPORTClick();
    void DELADDClick();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void initNode(QTreeWidgetItem *item) const;
    void onItemChanged(QTreeWidgetItem *item, int column);
    void setSubtreeState(QTreeWidgetItem *item, Qt::CheckState state);
    void updateAncestors(QTreeWidgetItem *item);
    QPoint dialogPosition() const;

    AppContext &m_context;
    QMenu *m_menu = nullptr;
    bool m_propagating = false;
    bool m_searching = false;
};
