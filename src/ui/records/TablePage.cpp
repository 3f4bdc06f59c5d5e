#include "ui/records/TablePage.h"

#include "base/Language.h"
#include "storage/Database.h"
#include "storage/LazySqlModel.h"
#include "ui/common/AppContext.h"
#include "ui/records/GridFindDialog.h"
#include "ui/records/GridPrinter.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QHideEvent>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTableView>

namespace {

// Returns the chosen file and format, or nothing when the dialog is cancelled. The file name comes
// back as the dialog gives it; exportGrid settles the extension.
std::optional<TablePage::ExportChoice> chooseFile(QWidget *parent, const QString &folder,
                                                  const QString &defaultName)
{
    QFileDialog dialog(parent);
    dialog.setDirectory(folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList filters;
    for (TableExporter::Format f : TableExporter::formats())
        filters.append(QStringLiteral("*.") + TableExporter::extension(f));
    dialog.setNameFilters(filters);
    dialog.selectFile(defaultName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // The filters were added in the order of formats(), so a filter's index is also its format's
    // index. A filter that is not found gives -1, which becomes 0, the first format.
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
    m_grid->horizontalHeader()->setSectionsMovable(true);
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    // A title click runs the query again in the clicked column's order.
    m_grid->setSortingEnabled(true);
    m_grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);

    // Titles from the page's section of the language file; the database keeps its column names.
    const QString section
        = table == TableLayout::Table::WorkTable ? QStringLiteral("History") : QStringLiteral("BMSLOG");
    m_model->setTitleSource([this, section](const QString &column) {
        return m_context.language().text(section, QStringLiteral("Col_") + column);
    });

    // A new query or order resets the model; the columns stay as the operator arranged them.
    QHeaderView *header = m_grid->horizontalHeader();
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this, header] {
        if (header->count() == 0)
            return;
        m_columnOrder.clear();
        m_columnSizes.clear();
        m_columnHidden.clear();
        for (int i = 0; i < header->count(); ++i) {
            m_columnOrder.append(header->logicalIndex(i));
            m_columnSizes.append(header->sectionSize(i));
            m_columnHidden.append(header->isSectionHidden(i));
        }
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this, header] {
        if (header->count() != m_columnOrder.size())
            return;
        for (int visual = 0; visual < m_columnOrder.size(); ++visual) {
            const int from = header->visualIndex(m_columnOrder.at(visual));
            if (from != visual)
                header->moveSection(from, visual);
        }
        for (int column = 0; column < m_columnSizes.size(); ++column) {
            // A hidden section's size reads 0; it keeps its own for when it is shown again.
            if (m_columnHidden.at(column))
                header->setSectionHidden(column, true);
            else
                header->resizeSection(column, m_columnSizes.at(column));
        }
    });
    // Rows stored while the grid is open: followed only when the newest row was in view.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        m_wasEmpty = m_model->rowCount() == 0;
        m_followRows = showsLastRow();
        const QModelIndex current = m_grid->currentIndex();
        m_currentWasLast = current.isValid() && current.row() == m_model->rowCount() - 1;
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TablePage::followNewRows);
    // A grid that opened empty is set up as a query with rows would have been: widths and current row.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!m_wasEmpty)
            return;
        m_wasEmpty = false;
        firstRowsArrived();
        m_grid->setCurrentIndex(m_model->index(m_model->rowCount() - 1, 0));
        fitColumns();
    });
    // The count the query showed grows with the rows it admits, while the panel still shows it.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!m_shownCount.isEmpty() && m_context.statusBar().panel3Text() == m_shownCount)
            showRecordCount();
    });

    m_findAction = new QAction(m_grid);
    m_findAction->setObjectName(QStringLiteral("ActionFind"));
    m_findAction->setShortcut(QKeySequence::Find);
    m_findAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_findAction, &QAction::triggered, this, &TablePage::showFindDialog);
    m_findNextAction = new QAction(m_grid);
    m_findNextAction->setObjectName(QStringLiteral("ActionFindNext"));
    m_findNextAction->setShortcut(QKeySequence::FindNext);
    m_findNextAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_findNextAction, &QAction::triggered, this, [this] {
        if (!findDialog()->findNext())
            showFindDialog();
    });
    m_grid->addAction(m_findAction);
    m_grid->addAction(m_findNextAction);
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    retranslate();

    m_chooser = [this](const QString &name) {
        std::optional<ExportChoice> choice
            = chooseFile(this, m_context.lastFolder(QStringLiteral("Export")), name);
        if (choice)
            m_context.rememberFolder(QStringLiteral("Export"), choice->fileName);
        return choice;
    };
    m_hasPrinter = [] { return !QPrinterInfo::availablePrinters().isEmpty(); };
    m_pdfChooser = [this](const QString &defaultName) {
        const QString path = QFileDialog::getSaveFileName(
            this, m_context.pick(QStringLiteral("保存为 PDF"), QStringLiteral("Save as PDF")),
            m_context.lastFolder(QStringLiteral("Pdf")) + QLatin1Char('/') + defaultName,
            QStringLiteral("PDF (*.pdf)"));
        m_context.rememberFolder(QStringLiteral("Pdf"), path);
        return path;
    };
    m_preview = [this](QPrinter &printer, const std::function<void(QPrinter *)> &paint) {
        QPrintPreviewDialog dialog(&printer, this);
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this, paint);
        dialog.exec();
    };
}

TablePage::~TablePage()
{
    // The grid still asks for titles while QWidget hides it, after this page's members are gone.
    m_model->setTitleSource({});
}

// Called from the constructor and whenever the page is shown, so the find dialog may not exist
// yet.
void TablePage::retranslate()
{
    m_findAction->setText(m_context.pick(QStringLiteral("查找..."), QStringLiteral("Find...")));
    m_findNextAction->setText(m_context.pick(QStringLiteral("查找下一个"), QStringLiteral("Find Next")));
    m_model->refreshTitles();
    if (m_findDialog)
        m_findDialog->prepare();
}

void TablePage::showEvent(QShowEvent *event)
{
    // The language may have changed while the page was hidden.
    retranslate();
    m_model->setAdmitting(true);
    QWidget::showEvent(event);
}

void TablePage::hideEvent(QHideEvent *event)
{
    // Off screen the grid takes no new rows: a station records every poll, and its keys would pile up in
    // a grid nobody reads. They all come in when it is shown again. A minimised window still counts as
    // shown.
    if (!event->spontaneous())
        m_model->setAdmitting(false);
    QWidget::hideEvent(event);
}

void TablePage::changeEvent(QEvent *event)
{
    // The widths are measured in the grid's font, so another font needs them measured again.
    if (event->type() == QEvent::FontChange)
        fitColumns();
    QWidget::changeEvent(event);
}

// Created at first use and owned by the page; later calls return the same dialog.
GridFindDialog *TablePage::findDialog()
{
    if (!m_findDialog)
        m_findDialog = new GridFindDialog(m_context, *m_grid, *m_model, this);
    return m_findDialog;
}

void TablePage::showFindDialog()
{
    GridFindDialog *dialog = findDialog();
    // Prepared at each call, because the columns may have been moved since the last one. Raising
    // and activating matter when the dialog is already open behind the window, where show() alone
    // changes nothing.
    dialog->prepare();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void TablePage::fitColumns()
{
    const QStringList names = m_model->columnNames();
    const QFontMetrics metrics(m_grid->font());
    // The cell's own margins and a little air.
    const int margin = metrics.horizontalAdvance(QStringLiteral("00"));
    const QHeaderView *header = m_grid->horizontalHeader();
    // The rows in view (a screenful at most): the grid's own measure would read far beyond them.
    const int top = qMax(0, m_grid->rowAt(0));
    int bottom = m_grid->rowAt(m_grid->viewport()->height() - 1);
    // rowAt gives -1 when the rows end above the lower edge of the view; the last row is taken
    // then. In an empty grid top is 0 and bottom -1, so no row is measured.
    if (bottom < 0)
        bottom = m_model->rowCount() - 1;
    // With row 40 on top, rows 40 to 140 at most are read, however tall the view is.
    bottom = qMin(bottom, top + 100);
    // Sets the column to the widest of its title, the given texts and the rows in view, so it can
    // also become narrower. A column the query does not have is passed over.
    const auto fit = [&](const QString &name, QStringList texts) {
        const int column = int(names.indexOf(name));
        if (column < 0)
            return;
        for (int row = top; row <= bottom; ++row)
            texts.append(m_model->index(row, column).data().toString());
        int width = header->sectionSizeHint(column);
        for (const QString &text : std::as_const(texts))
            width = qMax(width, metrics.horizontalAdvance(text) + margin);
        m_grid->setColumnWidth(column, width);
    };
    fit(QStringLiteral("Address"), knownAddresses());
    // The widest digits, whatever the rows in view hold.
    fit(QStringLiteral("Date_Time"), { QStringLiteral("0000-00-00 00:00:00") });
    // No title cut short either.
    for (int column = 0; column < header->count(); ++column) {
        // Columns are only widened here, so one the operator made wider than its title keeps its
        // width.
        if (header->sectionSize(column) < header->sectionSizeHint(column))
            m_grid->setColumnWidth(column, header->sectionSizeHint(column));
    }
}

bool TablePage::showsLastRow() const
{
    const int rows = m_model->rowCount();
    // An empty grid counts as showing its end, so the first rows to arrive are followed.
    if (rows == 0)
        return true;
    // Below the last row there is no row: -1.
    const int bottom = m_grid->rowAt(m_grid->viewport()->height() - 1);
    // With 50 rows, a bottom row of 49 counts as the end being in view and 48 does not.
    return bottom < 0 || bottom >= rows - 1;
}

// Acts on what was noted before the insertion. When the operator has scrolled up to older rows,
// the view and the current row stay as they are.
void TablePage::followNewRows()
{
    if (!m_followRows)
        return;
    const int last = m_model->rowCount() - 1;
    QScrollBar *across = m_grid->horizontalScrollBar();
    // Changing the current cell can scroll the grid sideways to show its column, so the horizontal
    // position is kept and put back at the end.
    const int acrossAt = across->value();
    // The current row rides along when it was the newest and nothing more is selected.
    if (m_currentWasLast && m_grid->selectionModel()->selectedRows().size() <= 1)
        m_grid->setCurrentIndex(m_model->index(last, qMax(0, m_grid->currentIndex().column())));
    m_grid->scrollToBottom();
    across->setValue(acrossAt);
}

bool TablePage::requireDatabase()
{
    Database *db = m_context.database();
    // A server that was away when the window started (or since) is tried again, at most as often as its
    // back-off allows.
    if (db && (db->isOpen() || (db->isServer() && db->reopen()))) {
        m_model->setDatabase(db);
        return true;
    }
    if (db && db->isServer()) {
        m_context.dialogs().InfoBox(
            m_context
                .pick(
                    QStringLiteral("数据库服务器 %1 无法连接：%2\r请检查 cellvane.INI 的 [DATABASE] 设置"),
                    QStringLiteral("The database server %1 cannot be reached: %2\rPlease check [DATABASE] in "
                                   "cellvane.INI."))
                .arg(db->serverName(), db->lastError()));
        return false;
    }
    m_context.dialogs().InfoBox(m_context.pick(
        QStringLiteral("本地数据库没有打开，不能使用数据记录！\r请检查程序目录下的 DATA/WORK.mdb"),
        QStringLiteral(
            "The local database is not open, so no records can be used.\rPlease check DATA/WORK.mdb in the "
            "program's folder.")));
    return false;
}

bool TablePage::openQuery(const TableQuery &query)
{
    m_grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    if (!m_model->setQuery(query)) {
        m_context.dialogs().InfoBox(m_model->lastError());
        return false;
    }
    if (m_model->rowCount() > 0) {
        const QModelIndex last = m_model->index(m_model->rowCount() - 1, 0);
        m_grid->setCurrentIndex(last);
        m_grid->scrollTo(last);
    }
    fitColumns();
    m_grid->setFocus();
    return true;
}

void TablePage::showRecordCount()
{
    m_shownCount
        = QStringLiteral("Find ") + QString::number(m_model->rowCount()) + QStringLiteral(" recordcount");
    m_context.statusBar().setPanel3(m_shownCount);
}

void TablePage::exportGrid()
{
    m_grid->selectAll();
    const std::optional<ExportChoice> choice = m_chooser(m_exportName);
    if (choice) {
        // A known extension typed in the name chooses the format, whatever file type the dialog showed.
        const std::optional<TableExporter::Format> typed = TableExporter::formatOfName(choice->fileName);
        const TableExporter::Format format = typed.value_or(choice->format);
        const QString path = typed
            ? choice->fileName
            : TableExporter::withExtension(choice->fileName, TableExporter::extension(format));
        const int rows = m_model->rowCount();
        QProgressDialog progress(
            m_context.pick(QStringLiteral("正在导出数据..."), QStringLiteral("Exporting data...")),
            m_context.pick(QStringLiteral("取消"), QStringLiteral("Cancel")), 0, qMax(rows, 1), this);
        progress.setObjectName(QStringLiteral("ExportProgress"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(500);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The columns as arranged in the grid; the workbook takes every field of the query, hidden or not.
        const Arrangement columns = arrangement(format == TableExporter::Format::Xlsx);
        const TableExporter::Result result = m_model->exportRows(
            format, path, columns.titles, columns.columns, [&progress](qint64 done, qint64) {
                progress.setValue(int(done));
                return !progress.wasCanceled();
            });
        progress.reset();
        QApplication::restoreOverrideCursor();
        if (!result.ok && !result.cancelled) {
            // A failed export must not read as a finished one.
            m_grid->clearSelection();
            m_context.dialogs().InfoBox(
                m_context.pick(QStringLiteral("数据导出失败：") + path + u'\r' + result.error,
                               QStringLiteral("Data export failed: ") + path + u'\r' + result.error));
            return;
        }
        if (result.ok && format == TableExporter::Format::Xlsx)
            m_context.dialogs().plainBox(QStringLiteral("OK"));
    }
    m_grid->clearSelection();
    m_context.dialogs().plainBox(QStringLiteral("Data Exprot Over"));
}

// The three lists run in the order on screen and match entry by entry, with columns holding the
// model's column numbers. For the screen order 2, 0, 1 with column 0 hidden, columns is 2, 1, or
// 2, 0, 1 when hidden ones are included.
TablePage::Arrangement TablePage::arrangement(bool withHidden) const
{
    Arrangement arranged;
    const QHeaderView *header = m_grid->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (!withHidden && header->isSectionHidden(column))
            continue;
        arranged.columns.append(column);
        arranged.titles.append(m_model->title(column));
        arranged.widths.append(header->sectionSize(column));
    }
    return arranged;
}

void TablePage::paintGrid(QPrinter *printer)
{
    // Read afresh for each painting. The row source may hold it by reference because print has
    // finished with the source when it returns.
    const Arrangement columns = arrangement(false);
    GridPrinter::print(
        *printer, columns.titles, columns.widths, m_model->rowCount(),
        [this, &columns](int first, int count) { return m_model->fetchRows(first, count, columns.columns); });
}

void TablePage::printGrid()
{
    m_grid->selectAll();
    const auto unselect = qScopeGuard([this] { m_grid->clearSelection(); });
    const bool preview = m_context.dialogs().question(
        m_context.pick(QStringLiteral("打印之前想预览一下吗?"),
                       QStringLiteral("Would you like to preview it before printing?")),
        QStringLiteral("Infomation"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(GridPrinter::Title);
    if (!m_hasPrinter()) {
        // No printer: the report becomes a PDF file, previewed first when asked.
        if (!m_context.dialogs().question(m_context.pick(
                QStringLiteral("请确认与打印机是否正确连接!\r没有可用的打印机，保存为 PDF 文件吗？"),
                QStringLiteral("Please make sure that the printer is properly connected!\rNo printer "
                               "is available. Save as a PDF file?"))))
            return;
        const QString path = m_pdfChooser(m_exportName + QStringLiteral(".pdf"));
        if (path.isEmpty())
            return;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        m_context.statusBar().setPanel3(QStringLiteral("PDF: ") + path);
        if (!preview) {
            paintGrid(&printer);
            return;
        }
    }
    if (preview)
        m_preview(printer, [this](QPrinter *p) { paintGrid(p); });
}

void TablePage::clearTable()
{
    if (!requireDatabase())
        return;
    Database *db = m_context.database();
    // A server holds the rows of every station recording into it, and no column tells them apart.
    const QString confirmation = db->isServer()
        ? m_context
              .pick(
                  QStringLiteral(
                      "数据库是服务器 %1：清除将删除该服务器上所有站点的数据，不只是本站的！\r您确认清除吗?"),
                  QStringLiteral("The database is the server %1: clearing deletes the rows of every station "
                                 "on that server, not only this station's.\rAre you sure?"))
              .arg(db->serverName())
        : m_context.pick(QStringLiteral("您确认清除所有数据吗?"),
                         QStringLiteral("Are you sure that all data is cleared?"));
    if (!m_context.dialogs().question(confirmation, QStringLiteral("infomation")))
        return;
    if (!db->clearTable(m_table)) {
        m_context.dialogs().InfoBox(db->lastError());
        return;
    }
    m_model->clear();
    if (db->isServer())
        // Compacting rewrites the local file; a server reclaims the space of deleted rows itself.
        m_context.dialogs().InfoBox(
            QStringLiteral("Data Clear OK！\r")
            + m_context.pick(QStringLiteral("服务器上的数据库不在此压缩。"),
                             QStringLiteral("A database on a server is not compacted from here.")));
    else
        m_context.dialogs().InfoBox(db->compact() ? QStringLiteral("Data Clear OK！")
                                                  : QStringLiteral("No,Please again"));
    m_model->setQuery({ TableLayout::tableName(m_table), {}, {}, {} });
    m_context.statusBar().setPanel3(QStringLiteral("Delete Data OK"));
}
