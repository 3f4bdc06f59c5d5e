/*
 * Holds ports as top-level nodes with packs below them and keeps their tick marks consistent. A
 * tick reaches onItemChanged, which hands the state down through setSubtreeState and then has
 * updateAncestors recount the parents. Setting a state emits itemChanged again, so code that
 * changes several nodes holds m_propagating to keep the handler from re-entering. Lookups go by
 * node text, and the roster, the file lines and CheckedDevices are rebuilt from the nodes on each
 * call. m_searching blocks the edit menu and its handlers while a search fills the tree.
 */
#include "devices/DeviceTree.h"

#include "app/AppContext.h"
#include "devices/DeviceAddress.h"
#include "devices/TForm_AddCom.h"
#include "devices/TForm_AddPort.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScopedValueRollback>
#include <QStyle>

namespace {

// Every node in tree order: a port, then its packs, then the next port.
template<typename Fn> void forEachNode(QTreeWidgetItem *item, Fn &&fn)
{
    // The parent comes before its children; setLines needs this order to rebuild the same nesting
    // from what lines() returned.
    fn(item);
    for (int i = 0; i < item->childCount(); ++i)
        forEachNode(item->child(i), fn);
}

// Counts the parents above the node: a port gives 0, a pack directly below it 1. lines() stores
// this number as the level.
int depthOf(const QTreeWidgetItem *item)
{
    int depth = 0;
    for (const QTreeWidgetItem *p = item->parent(); p; p = p->parent())
        ++depth;
    return depth;
}

} // namespace

DeviceTree::DeviceTree(AppContext &context, QWidget *parent)
    : QTreeWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("pnCheckTree1"));
    setHeaderHidden(true);
    setColumnCount(1);
    setIndentation(19);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Lookups and duplicate checks compare node texts, so the operator cannot rename a node in
    // place.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setToolTip(QStringLiteral("打勾表示将设备轮询并保存数据"));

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

    // The signal fires for clicks and for setCheckState calls in code alike, and also for text or
    // icon changes, so the handler has to filter.
    connect(this, &QTreeWidget::itemChanged, this, &DeviceTree::onItemChanged);
}

QStringList DeviceTree::CheckedDevices() const
{
    QStringList devices;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        forEachNode(topLevelItem(i), [&](const QTreeWidgetItem *node) {
            // The parent test leaves ports out even when ticked. With COM3 partly ticked, Pack1
            // ticked and Pack2 not, the list gets one entry, for Pack1.
            if (node->parent() && node->checkState(0) == Qt::Checked)
                devices << DeviceAddress::checkedEntry(node->parent()->text(0), node->text(0));
        });
    }
    return devices;
}

DeviceRoster DeviceTree::roster() const
{
    DeviceRoster roster;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem *port = topLevelItem(i);
        // The port goes in ahead of its packs, so a port without packs is in the roster too.
        roster.addPort(port->text(0));
        for (int k = 0; k < port->childCount(); ++k)
            roster.addPack(port->text(0), port->child(k)->text(0),
                           port->child(k)->checkState(0) == Qt::Checked);
    }
    return roster;
}

void DeviceTree::initNode(QTreeWidgetItem *item) const
{
    // Checkable but not user-tristate: a click or the space bar turns an unticked or partly ticked node into
    // a ticked one and a ticked one into unticked; onItemChanged hands the state on.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // A node shows a tick box only once it has a check state. The callers run this before the node
    // joins the tree, so no itemChanged is emitted for it.
    item->setCheckState(0, Qt::Unchecked);
    item->setIcon(0, style()->standardIcon(QStyle::SP_DriveNetIcon));
}

QTreeWidgetItem *DeviceTree::addPortNode(const QString &port)
{
    auto *item = new QTreeWidgetItem(QStringList { port });
    initNode(item);
    // A long port path does not fit the narrow tree.
    item->setToolTip(0, port);
    // Shows the expand arrow even while the port has no packs.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    addTopLevelItem(item);
    return item;
}

QTreeWidgetItem *DeviceTree::addPackNode(QTreeWidgetItem *port, const QString &packText)
{
    if (!port)
        return nullptr;
    auto *item = new QTreeWidgetItem(QStringList { packText });
    initNode(item);
    {
        // A new unticked pack must not untick its siblings; only the port's own mark follows.
        const QScopedValueRollback guard(m_propagating, true);
        port->addChild(item);
    }
    // An unticked port needs no recount, as the new pack is unticked too. A ticked port with one
    // ticked pack counts one of two and becomes partly ticked; a ticked port that had no pack
    // becomes unticked.
    if (port->checkState(0) != Qt::Unchecked)
        updateAncestors(item);
    return item;
}

QTreeWidgetItem *DeviceTree::findNode(const QString &text) const
{
    QTreeWidgetItem *found = nullptr;
    for (int i = 0; i < topLevelItemCount() && !found; ++i) {
        forEachNode(topLevelItem(i), [&](QTreeWidgetItem *node) {
            // The walk through a subtree cannot stop early, so the test of found keeps a later
            // match from replacing the first. "Pack1" under two ports gives the one under the
            // upper port.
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
        // A mismatch moves on to the next port and a match does not end the search, so packs under
        // a second port node of the same text are found as well.
        if (port->text(0) != portText)
            continue;
        for (int j = 0; j < port->childCount(); ++j) {
            if (port->child(j)->text(0) == packText)
                return true;
        }
    }
    return false;
}

QStringList DeviceTree::portNames() const
{
    QStringList names;
    for (int i = 0; i < topLevelItemCount(); ++i)
        names << topLevelItem(i)->text(0);
    return names;
}

void DeviceTree::checkAll()
{
    // The walk ticks parents and children itself, so the result is consistent without the handler;
    // without the guard each setCheckState would start its own propagation.
    const QScopedValueRollback guard(m_propagating, true);
    for (int i = 0; i < topLevelItemCount(); ++i)
        forEachNode(topLevelItem(i), [](QTreeWidgetItem *node) { node->setCheckState(0, Qt::Checked); });
}

void DeviceTree::onItemChanged(QTreeWidgetItem *item, int column)
{
    if (m_propagating || column != 0)
        return;
    const QScopedValueRollback guard(m_propagating, true);
    const Qt::CheckState state = item->checkState(0);
    // A text change also lands here; a partly ticked node has nothing to hand down.
    if (state != Qt::PartiallyChecked) {
        for (int i = 0; i < item->childCount(); ++i)
            setSubtreeState(item->child(i), state);
    }
    // Runs after the children have their new state and for partly ticked nodes too. For a port it
    // does nothing, as there is no parent.
    updateAncestors(item);
}

void DeviceTree::setSubtreeState(QTreeWidgetItem *item, Qt::CheckState state)
{
    forEachNode(item, [state](QTreeWidgetItem *node) { node->setCheckState(0, state); });
}

void DeviceTree::updateAncestors(QTreeWidgetItem *item)
{
    // The guard puts back the previous value, not false: called from onItemChanged or under
    // setLines, the outer hold stays in force. Called from addPackNode alone, it is the only
    // protection.
    const QScopedValueRollback guard(m_propagating, true);
    // Works upward level by level, so a parent's new state is set before the next level counts it.
    for (QTreeWidgetItem *parent = item->parent(); parent; parent = parent->parent()) {
        int ticked = 0;
        int unticked = 0;
        for (int i = 0; i < parent->childCount(); ++i) {
            const Qt::CheckState s = parent->child(i)->checkState(0);
            // A partly ticked child raises neither counter and so makes its parent partly ticked.
            ticked += s == Qt::Checked;
            unticked += s == Qt::Unchecked;
        }
        const int all = parent->childCount();
        // With three packs of which two are ticked, ticked is 2, unticked 1 and all 3, so neither
        // equality holds and the parent is partly ticked. all is at least 1, because the walk came
        // up from a child.
        parent->setCheckState(0,
                              ticked == all         ? Qt::Checked
                                  : unticked == all ? Qt::Unchecked
                                                    : Qt::PartiallyChecked);
    }
}

QList<DeviceListFile::Line> DeviceTree::lines() const
{
    QList<DeviceListFile::Line> result;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        forEachNode(topLevelItem(i), [&](const QTreeWidgetItem *node) {
            // Only level and text are passed on, not the tick: COM3 with Pack3 gives (0, COM3) and
            // (1, Pack3). Nodes rebuilt by setLines therefore start unticked.
            result.append({ depthOf(node), node->text(0) });
        });
    }
    return result;
}

void DeviceTree::setLines(const QList<DeviceListFile::Line> &lines)
{
    const QScopedValueRollback guard(m_propagating, true);
    clear();
    // The open branch: entry d is the latest node at depth d, and the last entry is the deepest
    // one.
    QList<QTreeWidgetItem *> lastAtDepth;
    for (const DeviceListFile::Line &line : lines) {
        QTreeWidgetItem *item = nullptr;
        // A first line with a level above 0 has no node to hang from, so it becomes a port as
        // well.
        if (line.depth == 0 || lastAtDepth.isEmpty()) {
            item = addPortNode(line.text);
            lastAtDepth = { item };
            continue;
        }
        // A level that skips steps is cut to one below the deepest open node: level 5 straight
        // after a port becomes 1.
        const int depth = int(qMin<qsizetype>(line.depth, lastAtDepth.size()));
        // Dropping the deeper entries leaves the parent last. After COM3 and Pack1 the list holds
        // two nodes; another line of level 1 cuts it to COM3, which then takes the new pack.
        lastAtDepth.resize(depth);
        item = addPackNode(lastAtDepth.last(), line.text);
        lastAtDepth.append(item);
    }
}

bool DeviceTree::loadFromFile(const QString &path)
{
    const DeviceListFile::LoadResult result = DeviceListFile::load(path);
    // The tree is replaced before the error is looked at, so the earlier nodes are gone even when
    // the load failed.
    setLines(result.lines);
    switch (result.error) {
    case DeviceListFile::Error::None:
        return true;
    case DeviceListFile::Error::CannotOpen:
        m_context.InfoBox(m_context
                              .pick(QStringLiteral("无法打开设备列表文件 \"%1\"：%2"),
                                    QStringLiteral("Cannot open the device list file \"%1\": %2"))
                              .arg(path, result.errorText));
        return false;
    case DeviceListFile::Error::TooDeep:
        m_context.InfoBox(
            m_context
                .pick(QStringLiteral("设备列表文件 \"%1\" 第 %2 行的层级 (%3) 无效：\"%4\""),
                      QStringLiteral("Device list file \"%1\", line %2: invalid level (%3) for \"%4\""))
                .arg(path, QString::number(result.errorLine), QString::number(result.errorDepth),
                     result.errorText));
        return false;
    }
    return false;
}

bool DeviceTree::saveToFile(const QString &path, QString *error) const
{
    return DeviceListFile::save(path, lines(), error);
}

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
        // Removing the word leaves the id, so "Pack12" gives "12". A child without that word
        // leaves the id found so far as it is.
        if (text.contains(QStringLiteral("Pack")))
            packId = QString(text).remove(QStringLiteral("Pack"));
    }
    return packId;
}

QPoint DeviceTree::dialogPosition() const
{
    const QWidget *main = window();
    // The frame includes the title bar, so the offset counts from the outer corner: a window at
    // (200, 150) puts the dialog at (300, 250).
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
    // The slot is public and can be called without the menu, so disabling the action alone would
    // not stop it.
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
    // value(0) gives nullptr on an empty selection, where first() would be invalid.
    QTreeWidgetItem *selected = selectedItems().value(0);
    if (!selected)
        return;
    if (selected->parent()) {
        m_context.InfoBox(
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
    // Deletes the nodes, so an item pointer taken earlier must not be used after this.
    clear();
}

void DeviceTree::contextMenuEvent(QContextMenuEvent *event)
{
    // The node under the mouse is the one the menu acts on.
    if (QTreeWidgetItem *item = itemAt(event->pos()))
        setCurrentItem(item);
    // ADDPORTClick works on the selection set above. Over empty space the earlier selection stays
    // and is used instead.
    m_menu->exec(event->globalPos());
}
