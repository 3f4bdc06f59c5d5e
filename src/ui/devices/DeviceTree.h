#pragma once

#include "engine/DeviceRoster.h"

#include <QTreeWidget>

class AppContext;
class EngineThread;
class Engine;
class QMenu;

// The operator's list of ports and packs (pnCheckTree1): a tick on a pack means it is polled and recorded.
// A view of the engine's roster: it shows every roster change, and its menu, its dialogs and the ticks
// become commands to the engine, whose answer it then shows.
// Tick states: unticked, ticked, partly ticked (a node some of whose children are ticked).
class DeviceTree : public QTreeWidget
{
    Q_OBJECT
public:
    DeviceTree(AppContext &context, EngineThread &engine, QWidget *parent = nullptr);

    // "port-Pack3" for every ticked pack, in tree order.
    QStringList CheckedDevices() const { return m_roster.checkedDevices(); }
    // The roster as shown.
    const DeviceRoster &roster() const { return m_roster; }

    // A port at the end of the top level, unticked and unselected.
    QTreeWidgetItem *addPortNode(const QString &port);
    // A pack node ("Pack3") at the end of a port's children, unticked and unselected.
    QTreeWidgetItem *addPackNode(QTreeWidgetItem *port, const QString &packText);
    // Removes every node at once.
    void clearAll();
    // The first node in tree order with exactly this text, at any level.
    QTreeWidgetItem *findNode(const QString &text) const;
    // The first port node of exactly this text, or nullptr.
    QTreeWidgetItem *portNode(const QString &port) const;
    // Whether a port node of that text already has the child packText.
    bool hasPack(const QString &portText, const QString &packText) const;
    QStringList portNames() const { return m_roster.portNames(); }

    // Loads COMLIST.INI into the roster and tells the operator what went wrong; the nodes read before an
    // error stay.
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
    // Shows this roster unless a later one is shown already. Nodes that stay keep their place, selection
    // and expansion.
    void showRoster(const DeviceRoster &roster, quint64 revision);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // Runs the edit in the engine and shows the roster it leaves.
    template<typename Edit> void edit(Edit &&apply);
    QTreeWidgetItem *newNode(const QString &text) const;
    void onItemChanged(QTreeWidgetItem *item, int column);
    void setSubtreeState(QTreeWidgetItem *item, Qt::CheckState state);
    void updateAncestors(QTreeWidgetItem *item);
    QPoint dialogPosition() const;

    AppContext &m_context;
    EngineThread &m_engine;
    DeviceRoster m_roster;
    quint64 m_revision = 0;
    QMenu *m_menu = nullptr;
    bool m_propagating = false;
    bool m_searching = false;
};
