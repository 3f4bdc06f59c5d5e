#pragma once

#include "engine/LinkFigures.h"
#include "pack/PackSummary.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QStringList>
#include <optional>
#include <vector>

// The overview's rows: one per ticked pack, in the tree's order, with its latest values, online state and
// link figures. Coloured by state: offline grey, protection red, alarm yellow.
class OverviewModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        Port,
        Address,
        Model,
        State,
        Voltage,
        Current,
        Soc,
        Soh,
        LowestCell,
        LowestNumber,
        HighestCell,
        HighestNumber,
        CellDiff,
        HighestTemp,
        Alarms,
        Protections,
        Balancing,
        Polls,
        Replies,
        Timeouts,
        CrcErrors,
        ForeignFrames,
        MedianMs,
        HighestMs,
        ColumnCount
    };

    explicit OverviewModel(QObject *parent = nullptr);

    // Columns of texts (port, model, state, alarm lists) rather than figures: a narrow grid may cut them,
    // and their tooltips show them whole.
    static bool isTextColumn(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Checked entries ("port-Pack3"); rows of packs still ticked keep what they know.
    void setPacks(const QStringList &entries);
    void setTitles(const QStringList &titles);
    void setBitNames(const QStringList &alarms, const QStringList &protections);
    // The state column's words, in the window's language.
    void setStateWords(const QString &online, const QString &offline);

    void showValues(const DecodedValues &values, const QDateTime &at);
    void showPolled(const QString &port, const QString &pack, bool offline);
    // An empty port: the figures were reset, every row's go to zero.
    void showLinkFigures(const QString &port, const QString &pack, const LinkFigures &figures);
    void showModel(const QString &port, const QString &pack, const QString &model);
    // The age column follows the clock.
    void refreshAges(const QDateTime &now);

    // Port and pack id ("3") of a row.
    std::pair<QString, QString> packAt(int row) const;
    int rowOf(const QString &port, const QString &pack) const;
    PackSummary::State stateAt(int row) const;
    static QStringList defaultTitles();

private:
    struct Row
    {
        QString port;
        QString pack;
        QString model;
        bool online = false;
        std::optional<PackSummary> summary;
        QDateTime repliedAt;
        LinkFigures link;
    };

    QString text(const Row &row, int column) const;
    void rowChanged(int row);

    std::vector<Row> m_rows;
    QStringList m_titles;
    QStringList m_alarmNames;
    QStringList m_protectionNames;
    QString m_onlineWord = QStringLiteral("online");
    QString m_offlineWord = QStringLiteral("offline");
    QDateTime m_now;
};
