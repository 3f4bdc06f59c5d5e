#pragma once

#include "storage/TableExporter.h"
#include "storage/TableQuery.h"

#include <QAbstractTableModel>
#include <QSqlQuery>
#include <QStringList>
#include <functional>
#include <list>
#include <optional>
#include <vector>

class Database;

// A grid's rows, fetched when they are looked at. The query keeps only the keys of its rows, in order;
// rows come in blocks by key, and only a few blocks are held. Sorting runs the query again with ORDER BY.
// Rows stored after the query ran join at the end when the query's filter admits them.
class LazySqlModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int BlockRows = 256;
    static constexpr int CachedBlocks = 16;

    // The title of a column by its name; an empty title shows the name.
    using TitleSource = std::function<QString(const QString &column)>;

    // What the grid's find dialog looks for.
    struct FindRequest
    {
        enum class Match { AnyPart, WholeCell, StartOfCell };
        QString text;
        QStringList columns; // names of the columns looked in
        Match match = Match::AnyPart;
        bool caseSensitive = false;
    };

    explicit LazySqlModel(QObject *parent = nullptr);

    void setDatabase(Database *database);
    // Runs the query; false (and no rows) when the database refuses it.
    bool setQuery(const TableQuery &query);
    // No query and no rows, as a closed cursor.
    void clear();
    bool isActive() const { return m_active; }
    const TableQuery &query() const { return m_query; }
    QString lastError() const { return m_lastError; }
    QStringList columnNames() const { return m_columns; }
    void setTitleSource(TitleSource source);
    // Tells the grid to ask for the titles again (the language changed).
    void refreshTitles();
    // The title that the grid shows for a column.
    QString title(int column) const;

    // A row added to the table after the query ran. Rows are admitted together once the events
    // pending are handled: those the query's filter admits are shown at the end, in the order stored.
    void appendKey(qint64 key);
    // While not admitting (a grid not on screen), rows stored after the query do not join; when admitting
    // again, every row stored meanwhile that the filter admits joins, once the events at hand are handled,
    // unless a query runs first. Admitting from the start.
    void setAdmitting(bool admitting);

    // The nearest row after `from` (before it when not forward) with a cell in one of the request's
    // columns that matches; nullopt when there is none or the text is empty.
    std::optional<int> findRow(const FindRequest &request, int from, bool forward);

    // The texts of rows [first, first + count), straight from the database, bypassing the cache.
    std::vector<QStringList> fetchRows(int first, int count);
    // The same, only the given columns in their order.
    std::vector<QStringList> fetchRows(int first, int count, const QList<int> &columns);
    // Writes every row in the grid's order, its `columns` in that order under `titles`. From a local file the
    // rows the query found are streamed as its bytes, the rows admitted since then follow.
    TableExporter::Result exportRows(TableExporter::Format format, const QString &path,
                                     const QStringList &titles, const QList<int> &columns,
                                     const TableExporter::Progress &progress = {});
    QStringList rowTexts(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Same filter, ordered by the column (descending adds " DESC").
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Drops every statement still running (before the file is rewritten).
    void releaseStatements();

private:
    struct Block
    {
        int index = -1;
        std::vector<QStringList> rows;
    };

    bool loadKeys(const TableQuery &query);
    void admitPendingKeys();
    // Keys stored after the query, in the order stored, join at the end.
    void admit(std::vector<qint64> keys);
    // The rows stored while not admitting.
    void catchUp();
    // The keys of the rows the condition picks that the query's filter admits, in the order stored.
    TableQuery keysWhere(const QString &keyCondition) const;
    const QStringList *cachedRow(int row) const;
    void prepareBlockQuery();
    std::vector<QStringList> readBlock(const qint64 *keys, int count);
    void dropBlock(int index);

    Database *m_database = nullptr;
    TableQuery m_query;
    bool m_active = false;
    bool m_admitting = true;
    bool m_catchUpDue = false;
    QString m_lastError;
    QStringList m_columns;
    std::vector<qint64> m_keys;
    qint64 m_lastStoredKey = 0; // the table's newest key when the query ran, or admitted since
    qint64 m_queriedKey = 0; // the table's newest key when the query ran
    int m_queriedRows = 0; // the rows the query found; those admitted since follow them
    std::vector<qint64> m_pendingKeys; // stored meanwhile, not yet checked against the filter
    TitleSource m_titles;
    mutable std::list<Block> m_blocks; // most recently used first
    std::optional<QSqlQuery> m_blockQuery;
};
