/*
 * Shows the engine's device roster as a two-level tree of ports and packs with check boxes, and
 * turns ticks and menu commands into roster edits. The engine holds the roster: a change runs
 * there through edit(), which brings back the roster with its revision, and showRoster() then
 * makes the nodes match it. Changes the engine makes itself reach showRoster() by signal.
 * m_revision lets it drop news that is no newer than what is shown, and m_propagating keeps check
 * states set by code from being taken for the operator's.
 */
#include "ui/devices/DeviceTree.h"

#include "engine/EngineThread.h"
#include "pack/DeviceAddress.h"
#include "ui/common/AppContext.h"
#include "ui/common/PortNameDelegate.h"
#include "ui/devices/TForm_AddCom.h"
#include "ui/devices/TForm_AddPort.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScopedValueRollback>
#include <QStyle>

namespace {

// Every node in tree order: a port, then its packs, then the next port.
template<typename Fn> void forEachNode(QTreeWidgetItem *item, Fn &&fn)
{
    // The node itself comes before its children, and the same fn object is passed down, so state
    // it keeps carries over the whole walk.
    fn(item);
    for (int i = 0; i < item->childCount(); ++i)
        forEachNode(item->child(i), fn);
}

} // namespace

DeviceTree::DeviceTree(AppContext &context, EngineThread &engine, QWidget *parent)
    : QTreeWidget(parent)
    , m_context(context)
    , m_engine(engine)
{
    setObjectName(QStringLiteral("pnCheckTree1"));
    setHeaderHidden(true);
    setColumnCount(1);
    setIndentation(19);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setToolTip(QStringLiteral("打勾表示将设备轮询并保存数据"));
    // Long port paths share their beginning and often their end: each is drawn from where it differs.
    setItemDelegate(new PortNameDelegate(0, this));

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("PopupMenu1"));
    auto *addCom = m_menu->addAction(QStringLiteral("增加串口"));
    addCom->setObjectName(QStringLiteral("ADDCOM"));
    m_menu->addSeparator();
    auto *addPort = m_menu->addAction(QStringLiteral("增加端口"));
    addPort->setObjectName(QStringLiteral("ADDPORT"));
    m_menu->addSeparator();
    auto *delAdd = m_menu->addAction(QStringLiteral("清除所有"));
    delAdd->setObjectName(QStringLiteral("DELADD"));
    connect(addCom, &QAction::triggered, this, &DeviceTree::ADDCOMClick);
    connect(addPort, &QAction::triggered, this, &DeviceTree::ADDPORTClick);
    connect(delAdd, &QAction::triggered, this, &DeviceTree::DELADDClick);

    // itemChanged also fires for check states set by code, which is why the code that sets them on
    // shown nodes holds m_propagating.
    connect(this, &QTreeWidget::itemChanged, this, &DeviceTree::onItemChanged);
    // Changes the engine makes itself (a search as it finds packs) come this way.
    connect(&engine.engine(), &Engine::rosterChanged, this, &DeviceTree::showRoster);
}

// Roster and revision are read in the same engine call as the edit, so they belong together.
// showRoster() may delete and rebuild nodes, so an item pointer taken before an edit must not be
// used after it.
template<typename Edit> void DeviceTree::edit(Edit &&apply)
{
    // Waits for the engine, so that the next dialog check or tick sees the edit in the tree.
    const auto [roster, revision] = m_engine.call([&apply](Engine &engine) {
        apply(engine);
        return std::pair { engine.roster(), engine.rosterRevision() };
    });
    showRoster(roster, revision);
}

// Nodes are matched to the roster by position and text. Those that still fit are kept, so their
// selection and expansion survive an update.
void DeviceTree::showRoster(const DeviceRoster &roster, quint64 revision)
{
    // A change told by signal can arrive after the answer to a later edit.
    if (revision <= m_revision)
        return;
    m_revision = revision;
    m_roster = roster;
    // Without the guard each setCheckState below would enter onItemChanged and go back to the
    // engine as an edit. The rollback restores the earlier value, so the nested guard in
    // updateAncestors does not lift this one.
    const QScopedValueRollback guard(m_propagating, true);
    const QList<DeviceRoster::Port> &ports = roster.ports();
    for (int i = 0; i < ports.size(); ++i) {
        const DeviceRoster::Port &port = ports.at(i);
        QTreeWidgetItem *portItem = topLevelItem(i);
        // Example: nodes A, B, C and a roster of A, C. At i = 1 "B" differs from "C", so B and C
        // are both deleted and C is made again.
        if (portItem && portItem->text(0) != port.name) {
            // From here on the nodes are another roster's: they are built anew.
            while (topLevelItemCount() > i)
                delete takeTopLevelItem(i);
            portItem = nullptr;
        }
        if (!portItem) {
            portItem = newNode(port.name);
            // A long port path does not fit the narrow tree.
            portItem->setToolTip(0, port.name);
            portItem->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            // portItem is null only when the tree has no node at i or beyond, so appending puts
            // the new one exactly at i.
            addTopLevelItem(portItem);
        }
        for (int k = 0; k < port.packs.size(); ++k) {
            const DeviceRoster::Pack &pack = port.packs.at(k);
            QTreeWidgetItem *packItem = portItem->child(k);
            // Only the text decides whether a pack node is kept; a changed tick is set on the
            // existing node.
            if (packItem && packItem->text(0) != pack.node) {
                while (portItem->childCount() > k)
                    delete portItem->takeChild(k);
                packItem = nullptr;
            }
            if (!packItem) {
                packItem = newNode(pack.node);
                portItem->addChild(packItem);
            }
            packItem->setCheckState(0, pack.ticked ? Qt::Checked : Qt::Unchecked);
        }
        // Surplus nodes are cut from the end: with 3 packs and 5 nodes, index 3 is taken twice.
        while (portItem->childCount() > port.packs.size())
            delete portItem->takeChild(int(port.packs.size()));
        // A port without packs keeps the tick the operator gave it: it polls nothing either way.
        if (portItem->childCount() > 0)
            updateAncestors(portItem->child(0));
    }
    while (topLevelItemCount() > ports.size())
        delete takeTopLevelItem(int(ports.size()));
}

QTreeWidgetItem *DeviceTree::newNode(const QString &text) const
{
    // Checkable but not user-tristate: a click or the space bar turns an unticked or partly ticked node into
    // a ticked one and a ticked one into unticked; onItemChanged hands the state on.
    auto *item = new QTreeWidgetItem(QStringList { text });
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // An item without a check state is drawn without a box, so one has to be set even for
    // unticked.
    item->setCheckState(0, Qt::Unchecked);
    item->setIcon(0, style()->standardIcon(QStyle::SP_DriveNetIcon));
    return item;
}

// Returns the last port node once the tree has been refreshed, or null when the tree is empty.
QTreeWidgetItem *DeviceTree::addPortNode(const QString &port)
{
    edit([&port](Engine &engine) { engine.appendRosterPort(port); });
    return topLevelItem(topLevelItemCount() - 1);
}

QTreeWidgetItem *DeviceTree::addPackNode(QTreeWidgetItem *port, const QString &packText)
{
    // The port is carried over the edit as an index because its node may be rebuilt meanwhile. The
    // index is -1 for null or for a node that is not a port.
    const int index = indexOfTopLevelItem(port);
    if (index < 0)
        return nullptr;
    edit([index, &packText](Engine &engine) { engine.appendRosterPack(index, packText); });
    QTreeWidgetItem *shown = topLevelItem(index);
    return shown && shown->childCount() > 0 ? shown->child(shown->childCount() - 1) : nullptr;
}

void DeviceTree::clearAll()
{
    edit([](Engine &engine) { engine.clearRoster(); });
}

// Looks through ports and packs alike and returns the first match in tree order, or null.
QTreeWidgetItem *DeviceTree::findNode(const QString &text) const
{
    QTreeWidgetItem *found = nullptr;
    for (int i = 0; i < topLevelItemCount() && !found; ++i) {
        // The walk cannot be stopped early, so the test of found keeps a later match from
        // replacing the first.
        forEachNode(topLevelItem(i), [&](QTreeWidgetItem *node) {
            if (!found && node->text(0) == text)
                found = node;
        });
    }
    return found;
}

QTreeWidgetItem *DeviceTree::portNode(const QString &port) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->text(0) == port)
            return topLevelItem(i);
    }
    return nullptr;
}

bool DeviceTree::hasPack(const QString &portText, const QString &packText) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem *port = topLevelItem(i);
        // The search goes on after a port of this name that lacks the pack, so further ports of
        // the same name count too.
        if (port->text(0) != portText)
            continue;
        for (int j = 0; j < port->childCount(); ++j) {
            if (port->child(j)->text(0) == packText)
                return true;
        }
    }
    return false;
}

// Hands the new state down to the children, recomputes the parent, then sends the engine the
// difference. Example: a port with packs ticked and unticked is partly ticked; a click ticks it
// and both packs, and only the second pack's tick is sent.
void DeviceTree::onItemChanged(QTreeWidgetItem *item, int column)
{
    if (m_propagating || column != 0)
        return;
    {
        const QScopedValueRollback guard(m_propagating, true);
        const Qt::CheckState state = item->checkState(0);
        // A text change also lands here; a partly ticked node has nothing to hand down.
        if (state != Qt::PartiallyChecked) {
            for (int i = 0; i < item->childCount(); ++i)
                setSubtreeState(item->child(i), state);
        }
        updateAncestors(item);
    }
    // The packs whose tick changed go to the engine, which polls what is ticked.
    QList<DeviceRoster::Tick> ticks;
    // Comparing with the roster last shown finds the changed packs. A plain text change leaves no
    // ticks and makes no engine call. A port's own tick is not sent.
    const QList<DeviceRoster::Port> &ports = m_roster.ports();
    for (int i = 0; i < ports.size() && i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem *portItem = topLevelItem(i);
        const QList<DeviceRoster::Pack> &packs = ports.at(i).packs;
        if (portItem->text(0) != ports.at(i).name)
            break;
        for (int k = 0; k < packs.size() && k < portItem->childCount(); ++k) {
            const bool ticked = portItem->child(k)->checkState(0) == Qt::Checked;
            // The engine is told positions, not names, so a node counts only while its text
            // matches the roster at that position.
            if (portItem->child(k)->text(0) == packs.at(k).node && ticked != packs.at(k).ticked)
                ticks.append({ i, k, ticked });
        }
    }
    if (!ticks.isEmpty())
        edit([&ticks](Engine &engine) { engine.setRosterTicks(ticks); });
}

// Call with m_propagating set, since each state set here emits itemChanged.
void DeviceTree::setSubtreeState(QTreeWidgetItem *item, Qt::CheckState state)
{
    forEachNode(item, [state](QTreeWidgetItem *node) { node->setCheckState(0, state); });
}

// Starts at the parent, so item keeps its state and a port node changes nothing. Example: of 3
// packs 2 are ticked, so neither count reaches 3 and the port is partly ticked.
void DeviceTree::updateAncestors(QTreeWidgetItem *item)
{
    const QScopedValueRollback guard(m_propagating, true);
    for (QTreeWidgetItem *parent = item->parent(); parent; parent = parent->parent()) {
        int ticked = 0;
        int unticked = 0;
        for (int i = 0; i < parent->childCount(); ++i) {
            const Qt::CheckState s = parent->child(i)->checkState(0);
            ticked += s == Qt::Checked;
            unticked += s == Qt::Unchecked;
        }
        const int all = parent->childCount();
        parent->setCheckState(0,
                              ticked == all         ? Qt::Checked
                                  : unticked == all ? Qt::Unchecked
                                                    : Qt::PartiallyChecked);
    }
}

bool DeviceTree::loadFromFile(const QString &path)
{
    DeviceListFile::LoadResult result;
    // edit() waits for the engine, so result is filled before the switch reads it. The tree is
    // refreshed whether or not the load succeeded.
    edit([&](Engine &engine) { result = engine.loadRoster(path); });
    switch (result.error) {
    case DeviceListFile::Error::None:
        return true;
    case DeviceListFile::Error::CannotOpen:
        // Both values go into one arg() call, which replaces them in a single pass, so a "%2"
        // inside the path stays as it is.
        m_context.dialogs().InfoBox(m_context
                                        .pick(QStringLiteral("无法打开设备列表文件 \"%1\"：%2"),
                                              QStringLiteral("Cannot open the device list file \"%1\": %2"))
                                        .arg(path, result.errorText));
        return false;
    case DeviceListFile::Error::TooDeep:
        m_context.dialogs().InfoBox(
            m_context
                .pick(QStringLiteral("设备列表文件 \"%1\" 第 %2 行的层级 (%3) 无效：\"%4\""),
                      QStringLiteral("Device list file \"%1\", line %2: invalid level (%3) for \"%4\""))
                .arg(path, QString::number(result.errorLine), QString::number(result.errorDepth),
                     result.errorText));
        return false;
    }
    return false;
}

// Writes the engine's roster, not the nodes. The error pointer is used during the waiting call.
bool DeviceTree::saveToFile(const QString &path, QString *error) const
{
    return m_engine.call([&](Engine &engine) { return engine.saveRoster(path, error); });
}

// Makes the named node current and returns the text of its last "Pack" child without that word:
// children "Pack1" and "Pack2" give "2". Empty when the name is blank, is not found or has no such
// child.
QString DeviceTree::selectPortNode(const QString &port)
{
    const QString name = port.trimmed();
    if (name.isEmpty() || topLevelItemCount() == 0)
        return QString();
    QTreeWidgetItem *node = findNode(name);
    if (!node)
        return QString();
    setCurrentItem(node);
    QString packId;
    for (int i = 0; i < node->childCount(); ++i) {
        const QString text = node->child(i)->text(0).trimmed();
        if (text.contains(QStringLiteral("Pack")))
            packId = QString(text).remove(QStringLiteral("Pack"));
    }
    return packId;
}

QPoint DeviceTree::dialogPosition() const
{
    const QWidget *main = window();
    return main->frameGeometry().topLeft() + QPoint(100, 100);
}

void DeviceTree::setSearching(bool searching)
{
    m_searching = searching;
    for (QAction *action : m_menu->actions())
        action->setEnabled(!searching);
}

void DeviceTree::ADDCOMClick()
{
    if (m_searching)
        return;
    TForm_AddCom dialog(m_context, *this, window());
    dialog.move(dialogPosition());
    dialog.exec();
}

void DeviceTree::ADDPORTClick()
{
    if (m_searching)
        return;
    // value(0) gives null when nothing is selected, where at(0) would be out of range.
    QTreeWidgetItem *selected = selectedItems().value(0);
    if (!selected)
        return;
    // A node with a parent is a pack, and packs can only be added under a port.
    if (selected->parent()) {
        m_context.dialogs().InfoBox(
            m_context.pick(QStringLiteral("请选择串口！"), QStringLiteral("Please Select one serial port!")));
        return;
    }
    TForm_AddPort dialog(m_context, *this, selected, window());
    dialog.move(dialogPosition());
    dialog.exec();
}

void DeviceTree::DELADDClick()
{
    // The search is filling the tree: a clear now would drop what it has found while it goes on.
    if (m_searching)
        return;
    clearAll();
}

// A click on empty space leaves the selection alone, so ADDPORTClick then works on the port
// selected before.
void DeviceTree::contextMenuEvent(QContextMenuEvent *event)
{
    // The node under the mouse is the one the menu acts on.
    if (QTreeWidgetItem *item = itemAt(event->pos()))
        setCurrentItem(item);
    m_menu->exec(event->globalPos());
}
