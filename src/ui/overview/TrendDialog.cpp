/*
 * Lets the user pick a pack, a quantity and a time range and plots the matching database rows as
 * buckets in a TrendChartView. The Draw button takes the range from the two time fields, while a
 * zoom or pan in the chart hands over its own range; both end in redraw(), which runs the query
 * and keeps its result in m_result. replot() then draws from that stored result, so changing a
 * quantity needs no new query. The CSV export writes the same stored result, hence the view read
 * last.
 */
#include "ui/overview/TrendDialog.h"

#include "base/AtomicFile.h"
#include "storage/TrendSummary.h"
#include "ui/overview/TrendChartView.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

TrendDialog::TrendDialog(const QSqlDatabase &db, TrendQuery::Source source, const QString &address,
                         QWidget *parent)
    : QDialog(parent)
    , m_db(db)
    , m_source(source)
{
    setObjectName(QStringLiteral("TrendDialog"));
    setWindowTitle(source == TrendQuery::Source::History ? QStringLiteral("Trend: Monitoring History")
                                                         : QStringLiteral("Trend: BMS Records"));
    resize(1000, 600);
    auto *column = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    m_address = new QComboBox(this);
    m_address->setObjectName(QStringLiteral("TrendAddress"));
    m_address->addItems(TrendQuery::addresses(db, source));
    m_address->setMinimumContentsLength(18);
    m_quantity = new QComboBox(this);
    m_quantity->setObjectName(QStringLiteral("TrendQuantity"));
    const QStringList quantities { QStringLiteral("Voltage V"), QStringLiteral("Current A"),
                                   QStringLiteral("SOC %"), QStringLiteral("Min / Max Cell V"),
                                   QStringLiteral("Max Temp.") };
    m_quantity->addItems(quantities);
    m_with = new QComboBox(this);
    m_with->setObjectName(QStringLiteral("TrendWith"));
    m_with->addItem(QStringLiteral("with: -"));
    // These entries sit one place later than in m_quantity, because entry 0 is the empty choice:
    // "Current A" is 1 there and 2 here.
    for (const QString &quantity : quantities)
        m_with->addItem(QStringLiteral("with: ") + quantity);
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    m_from = new QDateTimeEdit(this);
    m_from->setObjectName(QStringLiteral("TrendFrom"));
    m_from->setDisplayFormat(format);
    m_from->setCalendarPopup(true);
    m_to = new QDateTimeEdit(this);
    m_to->setObjectName(QStringLiteral("TrendTo"));
    m_to->setDisplayFormat(format);
    m_to->setCalendarPopup(true);
    auto *drawButton = new QPushButton(QStringLiteral("Draw"), this);
    drawButton->setObjectName(QStringLiteral("BtnTrendDraw"));
    auto *saveButton = new QPushButton(QStringLiteral("Save PNG..."), this);
    saveButton->setObjectName(QStringLiteral("BtnTrendSave"));
    auto *csvButton = new QPushButton(QStringLiteral("Save CSV..."), this);
    csvButton->setObjectName(QStringLiteral("BtnTrendCsv"));
    row->addWidget(m_address);
    row->addWidget(m_quantity);
    row->addWidget(m_with);
    row->addWidget(m_from);
    row->addWidget(new QLabel(QStringLiteral("-"), this));
    row->addWidget(m_to);
    row->addWidget(drawButton);
    row->addStretch(1);
    row->addWidget(saveButton);
    row->addWidget(csvButton);
    column->addLayout(row);
    m_chart = new TrendChartView(this);
    column->addWidget(m_chart, 1);
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("TrendInfo"));
    m_info->setText(QStringLiteral("Zoom: drag a band or turn the wheel; pan: middle button or Ctrl+drag, "
                                   "arrow keys; right click zooms out."));
    column->addWidget(m_info);

    // Connected only after the boxes are filled: adding the first item to an empty combo box moves
    // its index from -1 to 0, which would otherwise start a query before the time range is set.
    connect(drawButton, &QPushButton::clicked, this, [this] { draw(); });
    connect(saveButton, &QPushButton::clicked, this, &TrendDialog::saveImage);
    connect(csvButton, &QPushButton::clicked, this, &TrendDialog::saveCsv);
    connect(m_address, &QComboBox::currentIndexChanged, this, [this] {
        addressChosen();
        draw();
    });
    connect(m_quantity, &QComboBox::currentIndexChanged, this, &TrendDialog::replot);
    connect(m_with, &QComboBox::currentIndexChanged, this, &TrendDialog::replot);
    connect(m_chart, &TrendChartView::viewChanged, this, &TrendDialog::redraw);

    // An address that is not in the list leaves the first entry chosen. Without the blocker the
    // new index would run addressChosen() and draw() from inside the constructor.
    if (const int i = m_address->findText(address); i >= 0) {
        const QSignalBlocker quiet(m_address);
        m_address->setCurrentIndex(i);
    }
    addressChosen();
}

QString TrendDialog::address() const
{
    return m_address->currentText();
}

void TrendDialog::addressChosen()
{
    // The last week of the pack's rows, or all of them when they span less.
    const auto span = TrendQuery::span(m_db, m_source, address());
    // A pack without rows keeps the range the fields already show.
    if (!span)
        return;
    // Rows from 1 to 20 March give 13 to 20 March; rows from 18 to 20 March start at the 18th, the
    // later of the two dates.
    setRange(qMax(span->first, span->second.addDays(-7)), span->second);
}

void TrendDialog::setRange(const QDateTime &from, const QDateTime &to)
{
    m_from->setDateTime(from);
    m_to->setDateTime(to);
}

// HighestTemp has entry 4; other values are capped at 3, the entry shared by the lowest and
// highest cell. The box's change signal then calls replot(), so nothing is read from the database.
void TrendDialog::setQuantity(TrendQuery::Quantity quantity)
{
    m_quantity->setCurrentIndex(quantity == TrendQuery::HighestTemp ? 4 : qMin(int(quantity), 3));
}

QString TrendDialog::quantityTitle() const
{
    return address() + QStringLiteral("  ") + m_quantity->currentText();
}

// Zooming does not change the fields, so drawing again goes back from a zoomed view to the range
// they hold.
TrendQuery::Result TrendDialog::draw()
{
    const qint64 from = TrendQuery::secs(m_from->dateTime());
    const qint64 to = TrendQuery::secs(m_to->dateTime());
    m_chart->setTimeRange(from, to);
    redraw(from, to);
    return m_result;
}

void TrendDialog::redraw(qint64 fromSecs, qint64 toSecs)
{
    QElapsedTimer clock;
    clock.start();
    // Wide ranges read every row while an older history is still being summarised.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_result = TrendQuery::run(m_db, m_source, address(), TrendQuery::wallClock(fromSecs),
                               TrendQuery::wallClock(toSecs), m_chart->bucketsWanted());
    replot();
    // Paints at once instead of at a later pass of the event loop, so the measured time includes
    // the drawing and the wait cursor stays until the picture is there.
    m_chart->repaint();
    QGuiApplication::restoreOverrideCursor();
    m_lastMs = clock.elapsed();
    QString info = QStringLiteral("%1 rows, %2 points drawn, %3 ms")
                       .arg(m_result.rows)
                       .arg(m_chart->pointsDrawn())
                       .arg(m_lastMs);
    if (m_source == TrendQuery::Source::History && TrendSummary::filling(m_db))
        info += QStringLiteral(" (older rows still being summarised: wide ranges read every row)");
    // A failed query shows its error in place of the row and point counts.
    m_info->setText(m_result.error.isEmpty() ? info : m_result.error);
}

void TrendDialog::replot()
{
    static constexpr TrendQuery::Quantity byIndex[]
        = { TrendQuery::Voltage, TrendQuery::Current, TrendQuery::Soc, TrendQuery::LowestCell,
            TrendQuery::HighestTemp };
    // An empty selection (-1) counts as entry 0, and no index can run past the five entries of
    // byIndex.
    const int index = qBound(0, m_quantity->currentIndex(), 4);
    m_chart->showBuckets(m_result, byIndex[index], quantityTitle());
    // The second of a pair of cells is the highest; the first one's list entry stands for both.
    const int with = m_with->currentIndex() - 1;
    // "with: -" gives -1 and hides the second curve, as does choosing the quantity already drawn.
    // For "with: SOC %", entry 3, the value is 2 and mid(6) cuts off "with: ", which leaves "SOC
    // %" as the name.
    if (with < 0 || with == index)
        m_chart->showSecond(m_result, std::nullopt, QString());
    else
        m_chart->showSecond(m_result, with == 3 ? TrendQuery::HighestCell : byIndex[with],
                            m_with->currentText().mid(6));
}

void TrendDialog::setSecondQuantity(int index)
{
    m_with->setCurrentIndex(qBound(0, index, m_with->count() - 1));
}

QString TrendDialog::fileBase() const
{
    // An address holds the port's name ("/dev/ttyUSB0_3", "tcp://gw:502_3").
    QString name = address();
    for (QChar &c : name) {
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_'))
            c = u'_';
    }
    return name;
}

void TrendDialog::saveImage()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save PNG"), fileBase() + QStringLiteral(".png"), QStringLiteral("PNG (*.png)"));
    if (!path.isEmpty())
        m_chart->saveImage(path);
}

void TrendDialog::saveCsv()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save CSV"), fileBase() + QStringLiteral(".csv"), QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!AtomicFile::write(path, TrendQuery::toCsv(m_result), &error))
        m_info->setText(QStringLiteral("Cannot write %1: %2").arg(path, error));
    else
        m_info->setText(QStringLiteral("%1 buckets written to %2").arg(m_result.buckets.size()).arg(path));
}
