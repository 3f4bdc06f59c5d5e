/*
 * Presents a database query as a Qt table while keeping only the keys of its rows in memory. A
 * query fills the key list; the texts of a row are read when a view asks for them, a block of
 * neighbouring rows at a time, and the blocks used last are cached. Rows stored later are
 * announced by the database, gathered, put through the query's filter and added at the end, with
 * the newest key taken so far marking where to go on. Searching and exporting start from the same
 * query and key list. A database has to be set before a query can run.
 */
#include "storage/LazySqlModel.h"

#include "storage/Database.h"
#include "storage/TableLayout.h"

#include <QHash>
#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>

LazySqlModel::LazySqlModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

// Clears the model before the switch, since the keys, the cached blocks and the prepared statement
// all belong to the old database. The old database's signals are cut off too, or its new rows
// would be announced here as well.
void LazySqlModel::setDatabase(Database *database)
{
    if (m_database == database)
        return;
    clear();
    if (m_database)
        disconnect(m_database, nullptr, this, nullptr);
    m_database = database;
    if (!m_database)
        return;
    // The statement is given up before the database compacts, so this model holds none on the
    // connection meanwhile; readBlock() prepares it again when it is next needed.
    connect(m_database, &Database::aboutToCompact, this, &LazySqlModel::releaseStatements);
    connect(m_database, &Database::rowAppended, this, [this](TableLayout::Table table, qint64 key) {
        if (m_active && TableLayout::tableName(table) == m_query.table)
            appendKey(key);
    });
}

void LazySqlModel::releaseStatements()
{
    m_blockQuery.reset();
}

// Leaves m_query as it was: m_active is what says whether it counts. An admission already posted
// to the event loop may still run afterwards; it finds nothing pending and returns.
void LazySqlModel::clear()
{
    beginResetModel();
    m_active = false;
    m_keys.clear();
    // Clearing a vector keeps its capacity, which for a long table is a lot of memory.
    m_keys.shrink_to_fit();
    m_pendingKeys.clear();
    m_catchUpDue = false;
    m_lastStoredKey = 0;
    m_blocks.clear();
    m_columns.clear();
    m_blockQuery.reset();
    endResetModel();
}

// Must run inside a model reset, as setQuery() does it, because it replaces rows and columns
// without telling the views. When it fails the model is left empty and inactive, with the reason
// in m_lastError.
bool LazySqlModel::loadKeys(const TableQuery &query)
{
    m_keys.clear();
    m_pendingKeys.clear();
    m_catchUpDue = false;
    m_lastStoredKey = 0;
    m_blocks.clear();
    m_blockQuery.reset();
    m_columns.clear();
    m_active = false;
    if (!m_database || !m_database->isOpen()) {
        m_lastError = m_database ? m_database->lastError() : QStringLiteral("the database is not open");
        return false;
    }
    m_columns = m_database->fieldNames(query.table);

    // The rows and the newest key from one snapshot: a row stored meanwhile is either among the rows
    // or newer than the key, never both, so it is shown once.
    QSqlDatabase connection = m_database->connection();
    // When no transaction can be started the two reads go ahead without one, and there is nothing
    // to commit.
    const bool snapshot = connection.transaction();
    const std::optional<std::vector<qint64>> newest
        = m_database->selectKeys({ query.table, {}, {}, QStringLiteral("Recordid DESC"), 1 });
    std::optional<std::vector<qint64>> keys = newest ? m_database->selectKeys(query) : std::nullopt;
    if (snapshot)
        connection.commit();
    if (!keys) {
        m_lastError = m_database->lastError();
        m_columns.clear();
        return false;
    }
    m_keys = std::move(*keys);
    m_keys.shrink_to_fit();
    // The newest key of the whole table, not of the filtered rows. If the table ends at key 120
    // and the last match is 90, only keys from 121 on count as new.
    m_lastStoredKey = newest->empty() ? 0 : newest->front();
    // These two keep the extent of the query as it ran, while m_lastStoredKey and m_keys move on
    // with each admission; exportRows() needs the difference.
    m_queriedKey = m_lastStoredKey;
    m_queriedRows = int(m_keys.size());

    m_query = query;
    m_active = true;
    m_lastError.clear();
    return true;
}

// The views are reset even when the query fails, since loadKeys() has emptied the model by then.
bool LazySqlModel::setQuery(const TableQuery &query)
{
    beginResetModel();
    const bool ok = loadKeys(query);
    endResetModel();
    return ok;
}

// Runs the whole query again with a new order, keeping its filter and parameters. Rows admitted
// earlier are sorted in with the rest; those that arrive afterwards go to the end whatever the
// order.
void LazySqlModel::sort(int column, Qt::SortOrder order)
{
    if (!m_active || column < 0 || column >= m_columns.size())
        return;
    TableQuery sorted = m_query;
    // The column name comes from the table itself, never from typed text. No second key: it would
    // keep SQLite from reading an indexed column in index order.
    sorted.orderBy = TableLayout::sortTerm(m_query.table, m_columns.at(column))
        + (order == Qt::DescendingOrder ? QStringLiteral(" DESC") : QString());
    setQuery(sorted);
}

// Only the first pending key posts a call, so a burst of stored rows ends in one insertion instead
// of one for each row. Keys announced while admission is off are dropped here; catchUp() finds
// them by their number later.
void LazySqlModel::appendKey(qint64 key)
{
    if (!m_active || !m_admitting || key <= m_lastStoredKey)
        return;
    if (m_pendingKeys.empty())
        QMetaObject::invokeMethod(this, &LazySqlModel::admitPendingKeys, Qt::QueuedConnection);
    m_pendingKeys.push_back(key);
}

// Switching admission on again does not admit anything at once: it marks a catch-up as due and
// posts it. A query run before the posted call clears the mark, and the call then does nothing.
void LazySqlModel::setAdmitting(bool admitting)
{
    if (admitting == m_admitting)
        return;
    m_admitting = admitting;
    m_catchUpDue = admitting && m_active;
    // After the events at hand: a page that runs its query again as it is shown needs no catching up.
    if (m_catchUpDue)
        QMetaObject::invokeMethod(this, &LazySqlModel::catchUp, Qt::QueuedConnection);
}

// With 120 as the newest key taken and rows 121 to 150 stored while admission was off, this
// selects the keys above 120 and so needs no record of what was missed.
void LazySqlModel::catchUp()
{
    // Still due after a database that could not answer: the next news tries again.
    if (!m_catchUpDue || !m_active || !m_admitting || !m_database || !m_database->isOpen())
        return;
    // Every row newer than the newest taken that the filter admits, in the order of their keys.
    std::optional<std::vector<qint64>> keys = m_database->selectKeys(keysWhere(
        QString(TableLayout::KeyColumn) + QStringLiteral(" > ") + QString::number(m_lastStoredKey)));
    if (!keys) {
        m_lastError = m_database->lastError();
        return;
    }
    // Cleared only after the keys were read, so a failed read leaves the catch-up due.
    m_catchUpDue = false;
    admit(std::move(*keys));
}

void LazySqlModel::admitPendingKeys()
{
    std::vector<qint64> keys;
    // Taking the whole list leaves it empty, so the next key announced posts a new call.
    keys.swap(m_pendingKeys);
    if (!m_active || keys.empty())
        return;
    // The catch-up takes these rows too.
    if (m_catchUpDue) {
        catchUp();
        return;
    }
    // Admission needs ascending keys without repeats. With 120 as the newest key taken, 125, 123,
    // 125 and 119 become 119, 123, 125, and the step after drops 119.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // Rows taken meanwhile (when admitting began again) are not taken twice.
    keys.erase(keys.begin(), std::upper_bound(keys.begin(), keys.end(), m_lastStoredKey));
    // Without a filter every new row belongs to the query, so the database need not be asked.
    if (!keys.empty() && !m_query.where.isEmpty()) {
        // The keys are our own numbers; the filter keeps its bound parameters.
        QStringList list;
        list.reserve(qsizetype(keys.size()));
        for (qint64 key : keys)
            list.append(QString::number(key));
        std::optional<std::vector<qint64>> admitted = m_database->selectKeys(
            keysWhere(QString(TableLayout::KeyColumn) + QStringLiteral(" in (") + list.join(u',') + u')'));
        if (!admitted) {
            m_lastError = m_database->lastError();
            return;
        }
        keys = std::move(*admitted);
    }
    admit(std::move(keys));
}

// Joins a condition on the key with the model's own filter. The brackets keep an "or" inside the
// filter from bypassing the key condition. The result is ordered by key whatever order the grid
// shows, because admit() takes the last key as the newest.
TableQuery LazySqlModel::keysWhere(const QString &keyCondition) const
{
    QString where = keyCondition;
    if (!m_query.where.isEmpty())
        where += QStringLiteral(" and (") + m_query.where + u')';
    return { m_query.table, where, m_query.params, QString(TableLayout::KeyColumn) };
}

// Expects keys in ascending order, none of them in the model yet.
void LazySqlModel::admit(std::vector<qint64> keys)
{
    if (keys.empty())
        return;
    m_lastStoredKey = qMax(m_lastStoredKey, keys.back());
    const int first = int(m_keys.size());
    // The range is inclusive: 3 keys added to 10 rows are announced as rows 10 to 12.
    beginInsertRows({}, first, first + int(keys.size()) - 1);
    m_keys.insert(m_keys.end(), keys.begin(), keys.end());
    // The last block may have been read while it was still short.
    dropBlock(first / BlockRows);
    endInsertRows();
}

// Asks the database once for the keys of all matching rows, then walks the model's rows in the
// order shown until it meets one of them. The row `from` itself is not tested, so passing the last
// hit finds the next one, and -1 going forward starts at the first row. The search does not wrap
// round. No value is returned both for no match and for a failed query; the latter also sets
// m_lastError.
std::optional<int> LazySqlModel::findRow(const FindRequest &request, int from, bool forward)
{
    if (!m_active || request.text.isEmpty())
        return std::nullopt;
    // Cell and search text are both folded by the database's lower(), so the two follow the same
    // rules.
    const QString needle = request.caseSensitive ? QStringLiteral(":find") : QStringLiteral("lower(:find)");
    QStringList terms;
    for (const QString &name : request.columns) {
        // Only the table's own column names ever reach the statement.
        if (!m_columns.contains(name))
            continue;
        QString cell = QStringLiteral("CAST(") + name + QStringLiteral(" AS TEXT)");
        if (!request.caseSensitive)
            cell = QStringLiteral("lower(") + cell + u')';
        switch (request.match) {
        case FindRequest::Match::AnyPart:
            terms << QStringLiteral("instr(") + cell + u',' + needle + QStringLiteral(")>0");
            break;
        case FindRequest::Match::WholeCell:
            terms << cell + u'=' + needle;
            break;
        // Compares as many characters as the search text has: "ab" without case finds "ABC", since
        // the first two characters of "abc" are "ab".
        case FindRequest::Match::StartOfCell:
            terms << QStringLiteral("substr(") + cell + QStringLiteral(",1,length(:find))=") + needle;
            break;
        }
    }
    if (terms.isEmpty())
        return std::nullopt;
    // Ordered by key, not as the grid is sorted, because the binary search below needs ascending
    // keys.
    TableQuery matching { m_query.table, QStringLiteral("(") + terms.join(QStringLiteral(" or ")) + u')',
                          m_query.params, QString(TableLayout::KeyColumn) };
    if (!m_query.where.isEmpty())
        matching.where = u'(' + m_query.where + QStringLiteral(") and ") + matching.where;
    // The typed text is bound as a parameter, so quotes in it do not become part of the statement.
    matching.params.append({ QStringLiteral("find"), request.text });
    const std::optional<std::vector<qint64>> found = m_database->selectKeys(matching);
    if (!found) {
        m_lastError = m_database->lastError();
        return std::nullopt;
    }
    const auto matches
        = [&found](qint64 key) { return std::binary_search(found->begin(), found->end(), key); };
    const int count = int(m_keys.size());
    if (forward) {
        for (int row = qMax(from + 1, 0); row < count; ++row) {
            if (matches(m_keys[std::size_t(row)]))
                return row;
        }
    } else {
        for (int row = qMin(from - 1, count - 1); row >= 0; --row) {
            if (matches(m_keys[std::size_t(row)]))
                return row;
        }
    }
    return std::nullopt;
}

void LazySqlModel::dropBlock(int index)
{
    m_blocks.remove_if([index](const Block &b) { return b.index == index; });
}

// The number of marks is fixed at BlockRows, so one prepared statement serves blocks of any length
// up to that.
void LazySqlModel::prepareBlockQuery()
{
    QStringList marks;
    marks.fill(QStringLiteral("?"), BlockRows);
    m_blockQuery.emplace(m_database->connection());
    m_blockQuery->setForwardOnly(true);
    m_blockQuery->prepare(QStringLiteral("select * from ") + m_query.table
                          + QStringLiteral(" where Recordid in (") + marks.join(u',') + u')');
}

// Returns exactly `count` rows in the order of the keys; one that could not be read, or is no
// longer in the table, stays an empty list. `count` must not exceed BlockRows, the number of keys
// the statement takes.
std::vector<QStringList> LazySqlModel::readBlock(const qint64 *keys, int count)
{
    std::vector<QStringList> rows(static_cast<std::size_t>(count));
    if (!m_active || !m_database || !m_database->isOpen())
        return rows;
    if (!m_blockQuery)
        prepareBlockQuery();
    // An "in" condition returns rows in no promised order, so each is put in its place by its key.
    QHash<qint64, int> position;
    position.reserve(count);
    for (int i = 0; i < count; ++i)
        position.insert(keys[i], i);
    const auto run = [&] {
        for (int i = 0; i < BlockRows; ++i) // key 0 is never given out, so it pads a short block
            m_blockQuery->bindValue(i, i < count ? keys[i] : 0);
        return m_blockQuery->exec();
    };
    if (!run()) {
        m_lastError = m_blockQuery->lastError().text();
        // The server restarted since the statement was prepared: once more on a new connection.
        if (!m_database->renewServerConnection())
            return rows;
        // The old statement belongs to the connection that was lost, so it is prepared anew before
        // the single retry.
        m_blockQuery.reset();
        prepareBlockQuery();
        if (!run()) {
            m_lastError = m_blockQuery->lastError().text();
            return rows;
        }
    }
    const int columns = int(m_columns.size());
    while (m_blockQuery->next()) {
        // Relies on the key being the first column of the table.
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

// Reads past the block cache, so a long export does not push out the blocks a view is using. The
// range is cut to the rows there are: 10 rows from -5 give rows 0 to 4.
std::vector<QStringList> LazySqlModel::fetchRows(int first, int count)
{
    std::vector<QStringList> out;
    const int end = qMin<qsizetype>(first + count, qsizetype(m_keys.size()));
    for (int at = qMax(0, first); at < end; at += BlockRows) {
        std::vector<QStringList> block = readBlock(m_keys.data() + at, qMin(BlockRows, end - at));
        std::move(block.begin(), block.end(), std::back_inserter(out));
    }
    return out;
}

std::vector<QStringList> LazySqlModel::fetchRows(int first, int count, const QList<int> &columns)
{
    std::vector<QStringList> rows = fetchRows(first, count);
    for (QStringList &row : rows) {
        QStringList picked;
        picked.reserve(columns.size());
        // A column that is out of range, or a row that could not be read, gives empty texts, so
        // each row still has one field per requested column.
        for (int column : columns)
            picked.append(row.value(column));
        row = std::move(picked);
    }
    return rows;
}

TableExporter::Result LazySqlModel::exportRows(TableExporter::Format format, const QString &path,
                                               const QStringList &titles, const QList<int> &columns,
                                               const TableExporter::Progress &progress)
{
    // Taken once, so that rows admitted while the export runs do not alter its length.
    const int rows = rowCount();
    // From a local file the rows the query found come straight from it; by their keys otherwise.
    const bool direct = m_active && m_query.limit == 0 && m_database && m_database->canStreamRows();
    // Returns an error text, or nothing when it reached the end or the sink asked to stop.
    const auto stream = [&](const TableExporter::RowSink &sink) -> std::optional<QString> {
        int first = 0;
        if (direct) {
            // The rows of the query as it ran: those stored since are no part of it.
            TableQuery queried = m_query;
            // If the query found 1000 rows and 5 were admitted since, this condition keeps those 5
            // out of the stream; they follow from row 1000 on. Without it they would be written
            // twice.
            const QString older = TableLayout::KeyColumn + QStringLiteral("<=:QueriedKey");
            queried.where
                = queried.where.isEmpty() ? older : u'(' + queried.where + QStringLiteral(") and ") + older;
            queried.params.append({ QStringLiteral("QueriedKey"), m_queriedKey });
            std::vector<QByteArrayView> picked(std::size_t(columns.size()));
            // Tells a stop asked for by the sink from a stream that ran to its end, after which
            // the admitted rows still have to follow.
            bool stopped = false;
            const std::optional<bool> streamed
                = m_database->streamRows(queried, [&](std::span<const QByteArrayView> fields) {
                      for (qsizetype i = 0; i < columns.size(); ++i) {
                          const auto at = std::size_t(columns.at(i));
                          picked[std::size_t(i)] = at < fields.size() ? fields[at] : QByteArrayView();
                      }
                      stopped = !sink(picked);
                      return !stopped;
                  });
            if (!streamed || !*streamed)
                return m_database->lastError();
            if (stopped)
                return std::nullopt;
            // The rows admitted since follow, at the end as the grid shows them.
            first = m_queriedRows;
        }
        // Starts at 0 when nothing was streamed, and then writes the whole table by its keys.
        for (; first < rows; first += BlockRows) {
            for (const QStringList &row : fetchRows(first, qMin(BlockRows, rows - first), columns)) {
                if (!TableExporter::passTexts(sink, row))
                    return std::nullopt;
            }
        }
        return std::nullopt;
    };
    return TableExporter::writeStream(format, path, titles, rows, stream, progress);
}

// Keeps the blocks ordered by last use, the newest in front, and drops the one at the back when
// there are too many. The pointer returned lasts only until its block is dropped, so callers use
// or copy it at once.
const QStringList *LazySqlModel::cachedRow(int row) const
{
    if (row < 0 || row >= int(m_keys.size()))
        return nullptr;
    // If BlockRows were 100, row 250 would be entry 50 of block 2.
    const int index = row / BlockRows;
    auto it = std::find_if(m_blocks.begin(), m_blocks.end(),
                           [index](const Block &b) { return b.index == index; });
    if (it == m_blocks.end()) {
        auto *self = const_cast<LazySqlModel *>(this);
        const int first = index * BlockRows;
        Block block;
        block.index = index;
        block.rows = self->readBlock(m_keys.data() + first, qMin<int>(BlockRows, int(m_keys.size()) - first));
        m_blocks.push_front(std::move(block));
        if (m_blocks.size() > CachedBlocks)
            m_blocks.pop_back();
        it = m_blocks.begin();
    } else if (it != m_blocks.begin()) {
        // Splicing moves the list node itself, so no texts are copied.
        m_blocks.splice(m_blocks.begin(), m_blocks, it);
        it = m_blocks.begin();
    }
    const std::size_t at = std::size_t(row - index * BlockRows);
    return at < it->rows.size() ? &it->rows[at] : nullptr;
}

// Returns a copy, which stays valid when the block leaves the cache.
QStringList LazySqlModel::rowTexts(int row)
{
    const QStringList *texts = cachedRow(row);
    return texts ? *texts : QStringList();
}

int LazySqlModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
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
    // A row that could not be read is an empty list, so its cells show blank.
    if (!texts || index.column() >= texts->size())
        return {};
    return texts->at(index.column());
}

void LazySqlModel::setTitleSource(TitleSource source)
{
    m_titles = std::move(source);
    refreshTitles();
}

// To be called whenever the title source would answer differently, since views keep showing the
// old titles until told. Without columns the range would run from 0 to -1, so nothing is sent.
void LazySqlModel::refreshTitles()
{
    if (!m_columns.isEmpty())
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
}

// Falls back to the column's own name when there is no title source or it has no text for that
// column.
QString LazySqlModel::title(int column) const
{
    if (column < 0 || column >= m_columns.size())
        return {};
    const QString name = m_columns.at(column);
    const QString text = m_titles ? m_titles(name) : QString();
    return text.isEmpty() ? name : text;
}

QVariant LazySqlModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_columns.size() ? QVariant(title(section)) : QVariant();
    // Rows are numbered from 1 by their place in the grid, not by their key.
    return section + 1;
}
