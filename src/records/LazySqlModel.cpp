/*
 * Serves a query to a view by holding the keys of its rows and reading the texts in blocks when a
 * cell is asked for. loadKeys() fills keys and column names; data() then goes through cachedRow(),
 * which finds the block or has readBlock() fetch it with one prepared statement. That statement
 * names the table of the current query, so it is dropped whenever the query or database changes. A
 * database has to be set before setQuery() can succeed.
 */
#include "records/LazySqlModel.h"

#include "records/Database.h"

#include <QHash>
#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>

LazySqlModel::LazySqlModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void LazySqlModel::setDatabase(Database *database)
{
    if (m_database == database)
        return;
    // Has to come before the pointer changes: the prepared statement belongs to the old database's
    // connection, and the keys mean nothing in another database.
    clear();
    if (m_database)
        disconnect(m_database, nullptr, this, nullptr);
    m_database = database;
    if (!m_database)
        return;
    connect(m_database, &Database::aboutToCompact, this, &LazySqlModel::releaseStatements);
    connect(m_database, &Database::rowAppended, this, [this](TableLayout::Table table, qint64 key) {
        if (m_active && TableLayout::tableName(table) == m_query.table)
            appendKey(key);
    });
}

void LazySqlModel::releaseStatements()
{
    // Keys and cached blocks stay, so the grid keeps its rows; readBlock() prepares the statement
    // again at the next block it has to read.
    m_blockQuery.reset();
}

void LazySqlModel::clear()
{
    beginResetModel();
    m_active = false;
    m_keys.clear();
    // clear() alone keeps the vector's capacity, which can be large after a long query.
    m_keys.shrink_to_fit();
    m_blocks.clear();
    m_columns.clear();
    m_blockQuery.reset();
    endResetModel();
}

// Replaces rows and columns without telling the views, so it must run inside a model reset, as in
// setQuery(). A failure leaves the model inactive and empty with the reason in m_lastError.
bool LazySqlModel::loadKeys(const TableQuery &query)
{
    m_keys.clear();
    m_blocks.clear();
    m_blockQuery.reset();
    m_columns.clear();
    m_active = false;
    if (!m_database || !m_database->isOpen()) {
        m_lastError = m_database ? m_database->lastError() : QStringLiteral("the database is not open");
        return false;
    }
    m_columns = m_database->fieldNames(query.table);

    std::optional<std::vector<qint64>> keys = m_database->selectKeys(query);
    if (!keys) {
        m_lastError = m_database->lastError();
        m_columns.clear();
        return false;
    }
    m_keys = std::move(*keys);
    m_keys.shrink_to_fit();

    // Taken over only on success; after a failure query() still returns the previous query while
    // isActive() is false.
    m_query = query;
    m_active = true;
    m_lastError.clear();
    return true;
}

bool LazySqlModel::setQuery(const TableQuery &query)
{
    beginResetModel();
    const bool ok = loadKeys(query);
    endResetModel();
    return ok;
}

void LazySqlModel::sort(int column, Qt::SortOrder order)
{
    // Views may pass column -1 for no sorting; the current order then stays.
    if (!m_active || column < 0 || column >= m_columns.size())
        return;
    // The copy keeps the table and filter; only the order is replaced before the query runs again.
    TableQuery sorted = m_query;
    // The column name comes from the table itself, never from typed text.
    sorted.orderBy
        = m_columns.at(column) + (order == Qt::DescendingOrder ? QStringLiteral(" DESC") : QString());
    setQuery(sorted);
}

void LazySqlModel::appendKey(qint64 key)
{
    if (!m_active)
        return;
    // The position before the key is added, as beginInsertRows() requires. With 300 keys the new
    // row is 300, in block 300 / 256 = 1, which so far held rows 256 to 299.
    const int row = int(m_keys.size());
    beginInsertRows({}, row, row);
    m_keys.push_back(key);
    // The last block may have been read while it was still short.
    dropBlock(row / BlockRows);
    endInsertRows();
}

void LazySqlModel::dropBlock(int index)
{
    m_blocks.remove_if([index](const Block &b) { return b.index == index; });
}

// The result has `count` entries whatever happens: a row that could not be read, or whose key is
// gone from the table, stays an empty list, so positions still match the keys. `count` must not
// exceed BlockRows, the number of placeholders.
std::vector<QStringList> LazySqlModel::readBlock(const qint64 *keys, int count)
{
    std::vector<QStringList> rows(static_cast<std::size_t>(count));
    if (!m_active || !m_database || !m_database->isOpen())
        return rows;
    // Prepared with a full block of placeholders, so the same statement serves short blocks too.
    if (!m_blockQuery) {
        QStringList marks;
        marks.fill(QStringLiteral("?"), BlockRows);
        m_blockQuery.emplace(m_database->connection());
        m_blockQuery->setForwardOnly(true);
        m_blockQuery->prepare(QStringLiteral("select * from ") + m_query.table
                              + QStringLiteral(" where Recordid in (") + marks.join(u',') + u')');
    }
    // "in (...)" promises no order, so each key's place is remembered and the rows are put back in
    // key order.
    QHash<qint64, int> position;
    position.reserve(count);
    for (int i = 0; i < BlockRows; ++i) {
        // Key 0 is never given out, so it pads a short block.
        const qint64 key = i < count ? keys[i] : 0;
        if (i < count)
            position.insert(key, i);
        m_blockQuery->bindValue(i, key);
    }
    if (!m_blockQuery->exec()) {
        m_lastError = m_blockQuery->lastError().text();
        return rows;
    }
    const int columns = int(m_columns.size());
    while (m_blockQuery->next()) {
        // Relies on Recordid being the first column of the table.
        const auto it = position.constFind(m_blockQuery->value(0).toLongLong());
        if (it == position.cend())
            continue;
        QStringList texts;
        texts.reserve(columns);
        for (int c = 0; c < columns; ++c)
            texts.append(m_blockQuery->value(c).toString());
        rows[std::size_t(*it)] = std::move(texts);
    }
    // Ends the read but keeps the statement prepared for the next block.
    m_blockQuery->finish();
    return rows;
}

std::vector<QStringList> LazySqlModel::fetchRows(int first, int count)
{
    std::vector<QStringList> out;
    const int end = qMin<qsizetype>(first + count, qsizetype(m_keys.size()));
    // Steps from `first`, not from the cache's block limits. For first 100 and count 600 with 1000
    // keys it reads rows 100 to 355, 356 to 611 and 612 to 699.
    for (int at = qMax(0, first); at < end; at += BlockRows) {
        std::vector<QStringList> block = readBlock(m_keys.data() + at, qMin(BlockRows, end - at));
        std::move(block.begin(), block.end(), std::back_inserter(out));
    }
    return out;
}

// The pointer leads into a cached block and holds only until that block is evicted or dropped, so
// callers copy what they need at once. Row 600 is in block 2, which starts at row 512, at place
// 88.
const QStringList *LazySqlModel::cachedRow(int row) const
{
    if (row < 0 || row >= int(m_keys.size()))
        return nullptr;
    const int index = row / BlockRows;
    auto it = std::find_if(m_blocks.begin(), m_blocks.end(),
                           [index](const Block &b) { return b.index == index; });
    if (it == m_blocks.end()) {
        // data() is const, but reading a block may prepare the statement and set m_lastError.
        auto *self = const_cast<LazySqlModel *>(this);
        const int first = index * BlockRows;
        Block block;
        block.index = index;
        block.rows = self->readBlock(m_keys.data() + first, qMin<int>(BlockRows, int(m_keys.size()) - first));
        m_blocks.push_front(std::move(block));
        // The back is the block unused for longest; the limit keeps at most 16 * 256 = 4096 rows
        // of text.
        if (m_blocks.size() > CachedBlocks)
            m_blocks.pop_back();
        it = m_blocks.begin();
    } else if (it != m_blocks.begin()) {
        // Moves the list node to the front without copying its rows.
        m_blocks.splice(m_blocks.begin(), m_blocks, it);
        it = m_blocks.begin();
    }
    const std::size_t at = std::size_t(row - index * BlockRows);
    return at < it->rows.size() ? &it->rows[at] : nullptr;
}

QStringList LazySqlModel::rowTexts(int row)
{
    const QStringList *texts = cachedRow(row);
    return texts ? *texts : QStringList();
}

int LazySqlModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_keys.size());
}

int LazySqlModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant LazySqlModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    const QStringList *texts = cachedRow(index.row());
    // An empty list from readBlock() ends here and shows as blank cells.
    if (!texts || index.column() >= texts->size())
        return {};
    return texts->at(index.column());
}

QVariant LazySqlModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_columns.size() ? QVariant(m_columns.at(section)) : QVariant();
    return section + 1;
}
