#pragma once

#include "records/TableExporter.h"
#include "records/TableLayout.h"
#include "records/TableQuery.h"

#include <QWidget>
#include <functional>
#include <optional>

class AppContext;
class LazySqlModel;
class QPrinter;
class QTableView;

// What both history pages share: the grid on its table, query, export, print and clear.
class TablePage : public QWidget
{
    Q_OBJECT
public:
    struct ExportChoice
    {
        QString fileName;
        TableExporter::Format format;
    };
    // Shows the save dialog with the default file name; nullopt when the operator cancels.
    using FileChooser = std::function<std::optional<ExportChoice>(const QString &defaultName)>;
    // Runs the print preview for the printer; the layout is painted when the preview asks.
    using PreviewRunner
        = std::function<void(QPrinter &printer, const std::function<void(QPrinter *)> &paint)>;

    TablePage(AppContext &context, TableLayout::Table table, const QString &gridName,
              const QString &exportName, QWidget *parent = nullptr);

    QTableView *grid() const { return m_grid; }
    LazySqlModel *model() const { return m_model; }
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    void setPreviewRunner(PreviewRunner runner) { m_preview = std::move(runner); }
    void setPrinterCheck(std::function<bool()> check) { m_hasPrinter = std::move(check); }

protected:
    // Says so when the database is not there; false then.
    bool requireDatabase();
    // Opens the grid on the query, on its last row, with the focus; false when the database refused it.
    bool openQuery(const TableQuery &query);
    void showRecordCount();
    void exportGrid();
    void printGrid();
    void clearTable();

    AppContext &m_context;

private:
    void paintGrid(QPrinter *printer);

    TableLayout::Table m_table;
    QString m_exportName;
    QTableView *m_grid = nullptr;
    LazySqlModel *m_model = nullptr;
    FileChooser m_chooser;
    PreviewRunner m_preview;
    std::function<bool()> m_hasPrinter;
};
