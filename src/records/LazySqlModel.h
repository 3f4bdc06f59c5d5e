#pragma once

#include "records/TableQuery.h"

#include <QAbstractTableModel>
#include <QSqlQuery>
#include <QStringList>
#include <list>
#include <optional>
#include <vector>

class Database;

// A grid's rows, fetched when they are looked at. The query keeps only the keys of its rows, in order;
// rows come in blocks by key, and only a few blocks are held. Sorting runs the query again with ORDER BY.
class LazySqlModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int BlockRows = 256;
    static constexpr int CachedBlocks = 16;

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

    // A row added to the table after the query ran; shown at the end, as the grid's own append would.
    void appendKey(qint64 key);

    // The texts of rows [first, first + count), straight from the database, bypassing the cache.
    std::vector<QStringList> fetchRows(int first, int count);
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
    const QStringList *cachedRow(int row) const;
    std::vector<QStringList> readBlock(const qint64 *keys, int count);
    void dropBlock(int index);

    Database *m_database = nullptr;
    TableQuery m_query;
    bool m_active = false;
    QString m_lastError;
    QStringList m_columns;
    std::vector<qint64> m_keys;
    mutable std::list<Block> m_blocks; // most recently used first
    std::optional<QSqlQuery> m_blockQuery;
};
