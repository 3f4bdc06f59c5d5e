#pragma once

#include "pack/DecodedValues.h"
#include "storage/TrendQuery.h"

#include <QTimer>
#include <QWidget>
#include <optional>

class AppContext;
class CellChart;
class OverviewModel;
class QPushButton;
class QTableView;

// The page after the seven: every ticked pack in a row with its values and link figures, the cells of the
// pack the live page shows as a chart, and the trend charts of the history and the downloaded records.
class OverviewPage : public QWidget
{
    Q_OBJECT
public:
    explicit OverviewPage(AppContext &context, QWidget *parent = nullptr);

    OverviewModel *model() const { return m_model; }
    CellChart *cellChart() const { return m_cellChart; }
    QTableView *grid() const { return m_grid; }

    // The columns fitted to what they show, all within the page's width.
    void fitColumns();
    // Columns the technician hid through the header's menu (OverviewModel::Column values).
    QList<int> hiddenColumns() const;
    void setHiddenColumns(const QList<int> &columns);
    // What a first start hides, so that the rest fits the window at its design size.
    static QList<int> defaultHiddenColumns();

    // Opens the trend of the chosen row's pack (or the first pack that has rows).
    void openTrend(TrendQuery::Source source);

public Q_SLOTS:
    // Column titles and bit names in the language chosen.
    void pageShown();

Q_SIGNALS:
    // A row was clicked: the live page should show this pack (pack: the address as "3").
    void packChosen(const QString &port, const QString &pack);

private:
    void packsChanged();
    void showLiveValues(const DecodedValues &values);
    void drawCellChart();
    void showColumnMenu(const QPoint &at);
    QString text(const char *key, const QString &fallback) const;

    AppContext &m_context;
    OverviewModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    CellChart *m_cellChart = nullptr;
    std::optional<DecodedValues> m_live; // the live page's latest values, drawn when the chart is in view
    QTimer m_ages;
};
