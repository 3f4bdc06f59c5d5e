/*
 * Runs a grid over one record table: a query fills the model, and export and print then read the
 * rows from that model in blocks by row number. requireDatabase hands the open database to the
 * model, so it has to succeed before openQuery is used. The save dialog, the printer check and the
 * preview are replaceable functions, set to real dialogs in the constructor. Export follows the
 * model's column order, while print follows the order and visibility of the columns on screen.
 */
#include "records/TablePage.h"

#include "app/AppContext.h"
#include "records/Database.h"
#include "records/GridPrinter.h"
#include "records/LazySqlModel.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QTableView>

namespace {

// Builds one name filter per export format, in the order of TableExporter::formats(), so the
// position of the chosen filter is also the position of its format.
std::optional<TablePage::ExportChoice> chooseFile(QWidget *parent, const QString &defaultName)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList filters;
    for (TableExporter::Format f : TableExporter::formats())
        filters.append(QStringLiteral("*.") + TableExporter::extension(f));
    dialog.setNameFilters(filters);
    dialog.selectFile(defaultName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // indexOf gives -1 when the dialog reports a filter that is not in the list; raising it to 0
    // then picks the first format.
    const qsizetype index = filters.indexOf(dialog.selectedNameFilter());
    return TablePage::ExportChoice { dialog.selectedFiles().constFirst(),
                                     TableExporter::formats().value(qMax<qsizetype>(0, index)) };
}

} // namespace

TablePage::TablePage(AppContext &context, TableLayout::Table table, const QString &gridName,
                     const QString &exportName, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_table(table)
    , m_exportName(exportName)
{
    m_model = new LazySqlModel(this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(gridName);
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setAlternatingRowColors(true);
    QPalette palette = m_grid->palette();
    palette.setColor(QPalette::AlternateBase, QColor(255, 255, 224));
    m_grid->setPalette(palette);
    // Once a column has been dragged, its place on screen differs from its number in the model;
    // paintGrid translates between the two.
    m_grid->horizontalHeader()->setSectionsMovable(true);
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    // A title click runs the query again in the clicked column's order.
    m_grid->setSortingEnabled(true);
    // Section -1 means no sort column, so the grid starts without a sort arrow.
    m_grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);

    // These three defaults open real dialogs or ask the system for printers. The setters in the
    // header replace them, so export and print can also run without a user.
    m_chooser = [this](const QString &name) { return chooseFile(this, name); };
    m_hasPrinter = [] { return !QPrinterInfo::availablePrinters().isEmpty(); };
    m_preview = [this](QPrinter &printer, const std::function<void(QPrinter *)> &paint) {
        QPrintPreviewDialog dialog(&printer, this);
        // The preview can ask for its pages more than once, for example after a change of the page
        // setup, so paint has to give the full output at each call.
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this, paint);
        dialog.exec();
    };
}

// Covers both a missing and a closed database. On success the model gets the current database
// anew, so a connection replaced since the last call is picked up.
bool TablePage::requireDatabase()
{
    Database *db = m_context.database();
    if (db && db->isOpen()) {
        m_model->setDatabase(db);
        return true;
    }
    m_context.InfoBox(m_context.pick(
        QStringLiteral("本地数据库没有打开，不能使用数据记录！\r请检查程序目录下的 DATA/WORK.mdb"),
        QStringLiteral(
            "The local database is not open, so no records can be used.\rPlease check DATA/WORK.mdb in the "
            "program's folder.")));
    return false;
}

bool TablePage::openQuery(const TableQuery &query)
{
    // With sorting enabled, a change of the indicator makes the view sort the model. The reset
    // therefore comes before the new query, which then shows its own order without a leftover
    // arrow.
    m_grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    if (!m_model->setQuery(query)) {
        m_context.InfoBox(m_model->lastError());
        return false;
    }
    // An empty result has no last row to go to, but the grid still takes the focus below.
    if (m_model->rowCount() > 0) {
        const QModelIndex last = m_model->index(m_model->rowCount() - 1, 0);
        m_grid->setCurrentIndex(last);
        m_grid->scrollTo(last);
    }
    m_grid->setFocus();
    return true;
}

void TablePage::showRecordCount()
{
    m_context.setPanel3(QStringLiteral("Find ") + QString::number(m_model->rowCount())
                        + QStringLiteral(" recordcount"));
}

void TablePage::exportGrid()
{
    // The selection is only what the operator sees; the export takes all rows of the model by
    // number, whatever is selected.
    m_grid->selectAll();
    const std::optional<ExportChoice> choice = m_chooser(m_exportName);
    if (choice) {
        const QString extension = TableExporter::extension(choice->format);
        const QString path = TableExporter::withExtension(choice->fileName, extension);
        const int rows = m_model->rowCount();
        // With no rows the maximum is raised to 1, because a range from 0 to 0 would turn the
        // progress dialog into an endless busy indicator.
        QProgressDialog progress(
            m_context.pick(QStringLiteral("正在导出数据..."), QStringLiteral("Exporting data...")),
            m_context.pick(QStringLiteral("取消"), QStringLiteral("Cancel")), 0, qMax(rows, 1), this);
        progress.setObjectName(QStringLiteral("ExportProgress"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(500);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The exporter asks for rows through the first callback, by start and count, and reports
        // through the second, where false means stop. On a window-modal dialog setValue also
        // processes events, which is how a click on Cancel gets through to wasCanceled.
        const TableExporter::Result result = TableExporter::write(
            choice->format, path, m_model->columnNames(), rows,
            [this](int first, int count) { return m_model->fetchRows(first, count); },
            [&progress](qint64 done, qint64) {
                progress.setValue(int(done));
                return !progress.wasCanceled();
            });
        // The progress dialog and the wait cursor go before any message box opens. Override
        // cursors are stacked, so this restore must stay paired with the set above on every path.
        progress.reset();
        QApplication::restoreOverrideCursor();
        if (!result.ok && !result.cancelled) {
            // A failed export must not read as a finished one.
            m_grid->clearSelection();
            m_context.InfoBox(
                m_context.pick(QStringLiteral("数据导出失败：") + path + u'\r' + result.error,
                               QStringLiteral("Data export failed: ") + path + u'\r' + result.error));
            return;
        }
        if (result.ok && choice->format == TableExporter::Format::Xlsx)
            m_context.plainBox(QStringLiteral("OK"));
    }
    m_grid->clearSelection();
    m_context.plainBox(QStringLiteral("Data Exprot Over"));
}

// Fills headers, widths and logical side by side, so the same index means the same column in all
// three. The rows are rearranged to match when the printer code fetches them.
void TablePage::paintGrid(QPrinter *printer)
{
    QStringList headers;
    QList<int> widths;
    QList<int> logical;
    const QHeaderView *header = m_grid->horizontalHeader();
    // The columns as the operator arranged them.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (header->isSectionHidden(column))
            continue;
        // For model columns 0, 1, 2 shown as 2, 0, 1 with column 0 hidden, logical becomes 2, 1,
        // and a row a, b, c is printed as c, b.
        logical.append(column);
        headers.append(m_model->headerData(column, Qt::Horizontal).toString());
        widths.append(header->sectionSize(column));
    }
    // The callback refers to the local list logical, so it may be called only while print is
    // running.
    GridPrinter::print(*printer, headers, widths, m_model->rowCount(),
                       [this, &logical](int first, int count) {
                           std::vector<QStringList> rows = m_model->fetchRows(first, count);
                           for (QStringList &row : rows) {
                               QStringList arranged;
                               // value gives an empty string when a row is shorter than expected,
                               // so the cells stay under their headers.
                               for (int column : logical)
                                   arranged.append(row.value(column));
                               row = arranged;
                           }
                           return rows;
                       });
}

void TablePage::printGrid()
{
    m_grid->selectAll();
    if (m_context.question(m_context.pick(QStringLiteral("打印之前想预览一下吗?"),
                                          QStringLiteral("Would you like to preview it before printing?")),
                           QStringLiteral("Infomation"))) {
        if (!m_hasPrinter()) {
            m_context.InfoBox(
                m_context.pick(QStringLiteral("请确认与打印机是否正确连接!"),
                               QStringLiteral("Please make sure that the printer is properly connected!")));
            return;
        }
        // The printer lives only in this block, so a preview runner has to be finished with it
        // when it returns.
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(GridPrinter::Title);
        m_preview(printer, [this](QPrinter *p) { paintGrid(p); });
    }
    m_grid->clearSelection();
}

// Nothing is deleted until the database is known to be open and the operator has confirmed. A
// refused delete leaves the model as it was.
void TablePage::clearTable()
{
    if (!requireDatabase())
        return;
    if (!m_context.question(m_context.pick(QStringLiteral("您确认清除所有数据吗?"),
                                           QStringLiteral("Are you sure that all data is cleared?")),
                            QStringLiteral("infomation")))
        return;
    // Not null here, since requireDatabase has just found it open.
    Database *db = m_context.database();
    if (!db->clearTable(m_table)) {
        m_context.InfoBox(db->lastError());
        return;
    }
    // The model is cleared before compact and gets its query back only afterwards; keep this order
    // so the grid is not on the table's query while the database is compacted.
    m_model->clear();
    // compact runs inside this argument, and its result only chooses the text: the rows are
    // already deleted either way.
    m_context.InfoBox(db->compact() ? QStringLiteral("Data Clear OK！") : QStringLiteral("No,Please again"));
    // Only the table name is given and the other fields stay empty, so the grid is back on its own
    // table.
    m_model->setQuery({ TableLayout::tableName(m_table), {}, {}, {} });
    m_context.setPanel3(QStringLiteral("Delete Data OK"));
}
