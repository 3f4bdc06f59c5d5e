#pragma once

#include "storage/TableExporter.h"
#include "storage/TableLayout.h"
#include "storage/TableQuery.h"

#include <QWidget>
#include <functional>
#include <optional>

class AppContext;
class GridFindDialog;
class LazySqlModel;
class QAction;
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
    ~TablePage() override;

    QTableView *grid() const { return m_grid; }
    LazySqlModel *model() const { return m_model; }
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    void setPreviewRunner(PreviewRunner runner) { m_preview = std::move(runner); }
    void setPrinterCheck(std::function<bool()> check) { m_hasPrinter = std::move(check); }
    // Where a report goes as PDF when no printer exists; empty: not saved.
    void setPdfChooser(std::function<QString(const QString &defaultName)> chooser)
    {
        m_pdfChooser = std::move(chooser);
    }

    // The grid's find dialog (Ctrl+F or the grid's menu); made when first asked for.
    GridFindDialog *findDialog();
    void showFindDialog();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Texts the Address column may hold beyond the rows in view, so its width fits them too.
    virtual QStringList knownAddresses() const { return {}; }
    // The grid opened empty and its first rows have come since (recorded after the page was shown).
    virtual void firstRowsArrived() { }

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
    // The grid's columns as the operator arranged them, hidden ones only when asked for.
    struct Arrangement
    {
        QList<int> columns; // logical indexes, in visual order
        QStringList titles;
        QList<int> widths;
    };
    Arrangement arrangement(bool withHidden) const;
    void paintGrid(QPrinter *printer);
    // Titles and the menu in the language of the moment.
    void retranslate();
    // Address and Date_Time wide enough for their whole text in the grid's font, every column for its title.
    void fitColumns();
    // Whether the newest row is in view (or there are no rows).
    bool showsLastRow() const;
    void followNewRows();

    TableLayout::Table m_table;
    QString m_exportName;
    QTableView *m_grid = nullptr;
    LazySqlModel *m_model = nullptr;
    FileChooser m_chooser;
    PreviewRunner m_preview;
    std::function<bool()> m_hasPrinter;
    std::function<QString(const QString &defaultName)> m_pdfChooser;
    QAction *m_findAction = nullptr;
    QAction *m_findNextAction = nullptr;
    GridFindDialog *m_findDialog = nullptr;
    // The columns as arranged before the model reset of a new query or order: logical indexes in
    // visual order, and size and hiding by logical index.
    QList<int> m_columnOrder;
    QList<int> m_columnSizes;
    QList<bool> m_columnHidden;
    bool m_followRows = false;
    QString m_shownCount; // the count text this page last put in panel 3
    bool m_wasEmpty = false;
    bool m_currentWasLast = false;
};
