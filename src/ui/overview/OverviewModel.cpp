/*
 * Holds one row per pack and serves it to a table view, turning values into text, colours and
 * alignment only when the view asks through data(). The show methods find their row by port and
 * pack, change its fields and signal just the columns affected; news of a pack that has no row is
 * dropped. setPacks() alone decides which rows exist and in what order. The ages in the state
 * column are all measured against one shared clock, m_now, which replies push forward and
 * refreshAges() sets.
 */
#include "ui/overview/OverviewModel.h"

#include "pack/DeviceAddress.h"
#include "pack/LiveFigures.h"

#include <QColor>

OverviewModel::OverviewModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_titles(defaultTitles())
    , m_now(QDateTime::currentDateTime())
{
}

QStringList OverviewModel::defaultTitles()
{
    return { QStringLiteral("Port"),        QStringLiteral("Addr."),      QStringLiteral("Model"),
             QStringLiteral("State"),       QStringLiteral("Voltage V"),  QStringLiteral("Current A"),
             QStringLiteral("SOC %"),       QStringLiteral("SOH %"),      QStringLiteral("Min Cell V"),
             QStringLiteral("No."),         QStringLiteral("Max Cell V"), QStringLiteral("No."),
             QStringLiteral("Diff. V"),     QStringLiteral("Max Temp."),  QStringLiteral("Alarms"),
             QStringLiteral("Protections"), QStringLiteral("Balancing"),  QStringLiteral("Polls"),
             QStringLiteral("Replies"),     QStringLiteral("Time-outs"),  QStringLiteral("CRC Errors"),
             QStringLiteral("Foreign"),     QStringLiteral("Median ms"),  QStringLiteral("Max ms") };
}

bool OverviewModel::isTextColumn(int column)
{
    return column == Port || column == Model || column == State || column == Alarms || column == Protections;
}

int OverviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int OverviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant OverviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < m_titles.size()) {
        // Two lines where a title has words ("Voltage V"): the titles would otherwise be wider than the
        // figures below them, and twenty-four columns could not fit the window.
        QString title = m_titles.at(section);
        // The last space is the one that breaks, so "Min Cell V" becomes "Min Cell" over "V". A
        // title without a space breaks after its first hyphen and keeps it: "Time-outs" becomes
        // "Time-" over "outs". A leading space, or a hyphen at either end, is left alone, as one
        // of the two lines would be empty.
        if (const qsizetype space = title.lastIndexOf(u' '); space > 0)
            title[space] = u'\n';
        else if (const qsizetype hyphen = title.indexOf(u'-'); hyphen > 0 && hyphen + 1 < title.size())
            title.insert(hyphen + 1, u'\n');
        return title;
    }
    // A section past the end of a short title list lands here too and gets Qt's default, its
    // number counted from one.
    return QAbstractTableModel::headerData(section, orientation, role);
}

PackSummary::State OverviewModel::stateAt(int row) const
{
    // at() throws on a row out of range, so callers must pass a row that exists now.
    const Row &r = m_rows.at(std::size_t(row));
    // Before its first reply a pack has nothing to show but that it is not online.
    return r.summary ? r.summary->state(r.online) : PackSummary::State::Offline;
}

QVariant OverviewModel::data(const QModelIndex &index, int role) const
{
    // A view may still ask for an index from before the rows shrank.
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows.at(std::size_t(index.row()));
    switch (role) {
    case Qt::DisplayRole:
        return text(row, index.column());
    case Qt::ToolTipRole:
        // Figures get no tooltip, because the page never cuts their columns.
        return isTextColumn(index.column()) ? QVariant(text(row, index.column())) : QVariant();
    case Qt::TextAlignmentRole:
        // This relies on the order of Column: from Voltage on all are figures but the two lists of
        // names. The address comes before Voltage and so stays on the left with the texts.
        return index.column() >= Voltage && index.column() != Alarms && index.column() != Protections
            ? int(Qt::AlignRight | Qt::AlignVCenter)
            : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        switch (stateAt(index.row())) {
        case PackSummary::State::Offline:
            return QColor(Qt::lightGray);
        case PackSummary::State::Protection:
            return QColor(Qt::red);
        case PackSummary::State::Alarm:
            return QColor(Qt::yellow);
        case PackSummary::State::Normal:
            // An empty value leaves the cell to the view's own palette.
            return {};
        }
        return {};
    case Qt::ForegroundRole:
        return stateAt(index.row()) == PackSummary::State::Offline ? QVariant(QColor(Qt::darkGray))
                                                                   : QVariant();
    default:
        return {};
    }
}

// Works in two passes. Port, model, state and link figures are known without any reply, so they
// are answered first; the other columns need the summary and stay blank until the first values
// arrive.
QString OverviewModel::text(const Row &row, int column) const
{
    const auto count = [](quint64 n) { return QString::number(n); };
    switch (column) {
    case Port:
        return row.port;
    case Address:
        return row.pack;
    case Model:
        return row.model;
    case State: {
        // A pack that replied 12 seconds ago reads "online 12 s"; one that never replied shows the
        // bare word. The age goes on counting while the pack is offline, as it belongs to the
        // values and not to the state. If the clock is set back behind the reply, secsTo() turns
        // negative and the age is held at 0.
        QString state = row.online ? m_onlineWord : m_offlineWord;
        if (row.repliedAt.isValid())
            state += QStringLiteral(" %1 s").arg(qMax<qint64>(0, row.repliedAt.secsTo(m_now)));
        return state;
    }
    case Polls:
        return count(row.link.polls);
    case Replies:
        return count(row.link.replies);
    case Timeouts:
        return count(row.link.timeouts);
    case CrcErrors:
        return count(row.link.crcErrors);
    case ForeignFrames:
        return count(row.link.foreignFrames);
    case MedianMs:
        return LinkFigures::msText(row.link.medianUs);
    case HighestMs:
        return LinkFigures::msText(row.link.highestUs);
    default:
        break;
    }
    if (!row.summary)
        return {};
    const PackSummary &s = *row.summary;
    // Cell number 0 means that no cell was found, so both the voltage and the number stay blank
    // rather than show a zero.
    const auto cellText
        = [](int cell, int mv) { return cell == 0 ? QString() : LiveFigures::thousandths(mv); };
    const auto numberText = [](int cell) { return cell == 0 ? QString() : QString::number(cell); };
    switch (column) {
    case Voltage:
        return s.voltage;
    case Current:
        return s.current;
    case Soc:
        return s.soc;
    case Soh:
        return s.soh;
    case LowestCell:
        return cellText(s.lowestCell, s.lowestMv);
    case LowestNumber:
        return numberText(s.lowestCell);
    case HighestCell:
        return cellText(s.highestCell, s.highestMv);
    case HighestNumber:
        return numberText(s.highestCell);
    case CellDiff:
        return s.cellDiff();
    case HighestTemp:
        return s.highestTemp;
    case Alarms:
        return PackSummary::bitNames(s.alarmWord, m_alarmNames);
    case Protections:
        return PackSummary::bitNames(s.protectionWord, m_protectionNames);
    case Balancing:
        return QString::number(s.balancingCells());
    default:
        return {};
    }
}

void OverviewModel::setPacks(const QStringList &entries)
{
    // The new list is built beside the old one because rowOf() still searches m_rows for what each
    // pack already knows. A pack that is unticked loses its row with all its values, and starts
    // blank when it is ticked again.
    std::vector<Row> rows;
    for (const QString &entry : entries) {
        const QString port = DeviceAddress::PortOfDevice(entry);
        const std::optional<quint8> address = DeviceAddress::busAddress(DeviceAddress::PackOfDevice(entry));
        if (!address)
            continue;
        // The id is written anew from the number, so that it has the plain form ("3") in which
        // rowOf() compares it with later updates.
        const QString pack = QString::number(*address);
        const int old = rowOf(port, pack);
        rows.push_back(old >= 0 ? m_rows.at(std::size_t(old)) : Row { port, pack, {}, false, {}, {}, {} });
    }
    // The swap has to happen between the two reset calls, as views drop their indexes, selection
    // and current row at a reset.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void OverviewModel::setTitles(const QStringList &titles)
{
    m_titles = titles;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void OverviewModel::setBitNames(const QStringList &alarms, const QStringList &protections)
{
    m_alarmNames = alarms;
    m_protectionNames = protections;
    // Without rows the last index would be row -1, which is no valid index to signal.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0, Alarms), index(int(m_rows.size()) - 1, Protections));
}

void OverviewModel::setStateWords(const QString &online, const QString &offline)
{
    m_onlineWord = online;
    m_offlineWord = offline;
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0, State), index(int(m_rows.size()) - 1, State));
}

// Compares both texts exactly and returns -1 when the pack has no row. Callers must test for that
// before they use the result as an index.
int OverviewModel::rowOf(const QString &port, const QString &pack) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].port == port && m_rows[i].pack == pack)
            return int(i);
    }
    return -1;
}

std::pair<QString, QString> OverviewModel::packAt(int row) const
{
    const Row &r = m_rows.at(std::size_t(row));
    return { r.port, r.pack };
}

void OverviewModel::rowChanged(int row)
{
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void OverviewModel::showValues(const DecodedValues &values, const QDateTime &at)
{
    const int row = rowOf(values.originPort(), values.originPack());
    if (row < 0)
        return;
    Row &r = m_rows[std::size_t(row)];
    // The summary is worked out once per reply, so that repainting only reads it. The online flag
    // is not touched here; showPolled() sets it.
    r.summary = PackSummary::compute(values);
    r.repliedAt = at;
    // A reply can be newer than the last refresh of the ages. Moving the clock up to it, but never
    // back, makes the fresh row start at 0 s.
    m_now = qMax(m_now, at);
    rowChanged(row);
}

void OverviewModel::showPolled(const QString &port, const QString &pack, bool offline)
{
    const int row = rowOf(port, pack);
    if (row < 0)
        return;
    m_rows[std::size_t(row)].online = !offline;
    rowChanged(row);
}

void OverviewModel::showLinkFigures(const QString &port, const QString &pack, const LinkFigures &figures)
{
    if (port.isEmpty()) {
        for (Row &r : m_rows)
            r.link = figures;
        // One signal covers all link figures because Polls to HighestMs stand side by side in
        // Column. A link column added outside that range would not be repainted.
        if (!m_rows.empty())
            Q_EMIT dataChanged(index(0, Polls), index(int(m_rows.size()) - 1, HighestMs));
        return;
    }
    const int row = rowOf(port, pack);
    if (row < 0)
        return;
    m_rows[std::size_t(row)].link = figures;
    Q_EMIT dataChanged(index(row, Polls), index(row, HighestMs));
}

void OverviewModel::showModel(const QString &port, const QString &pack, const QString &model)
{
    const int row = rowOf(port, pack);
    if (row < 0)
        return;
    m_rows[std::size_t(row)].model = model;
    Q_EMIT dataChanged(index(row, Model), index(row, Model));
}

void OverviewModel::refreshAges(const QDateTime &now)
{
    // Set outright, unlike in showValues(), so that the ages also follow a system clock that was
    // put back.
    m_now = now;
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0, State), index(int(m_rows.size()) - 1, State));
}
