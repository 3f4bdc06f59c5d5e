/*
 * Paints a table onto a paged device, measuring and then drawing one row at a time, so no layout
 * of the whole table is kept. Column edges are worked out once from the relative widths. Each row
 * takes the height of its tallest cell and starts a new page when it would run into the footer.
 * Rows are pulled from the caller's source in blocks. A page gets its footer when it is left, and
 * the last one after the last row.
 */
#include "ui/records/GridPrinter.h"

#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>

QString GridPrinter::footerText(int page)
{
    return QStringLiteral("第 &[Page] 页").replace(QStringLiteral("&[Page]"), QString::number(page));
}

int GridPrinter::print(QPagedPaintDevice &device, const QStringList &headers, const QList<int> &widths,
                       int rows, const RowSource &source)
{
    device.setPageMargins(QMarginsF(1, 1, 1, 1), QPageLayout::Millimeter);
    QPainter painter(&device);
    // A device that cannot be painted on counts as 0 pages, and the source is not asked for rows.
    if (!painter.isActive())
        return 0;

    const QRectF page = QRectF(0, 0, device.width(), device.height());
    QFont small(QStringLiteral("MS Sans Serif"));
    small.setPointSize(8);
    QFont cellFont(QStringLiteral("MS Sans Serif"));
    cellFont.setPointSize(6);
    QFont titleFont = small;
    titleFont.setPointSize(12);
    titleFont.setBold(true);

    painter.setFont(small);
    const qreal lineHeight = painter.fontMetrics().height();
    const qreal footerHeight = 2 * lineHeight;
    const qreal bottom = page.bottom() - footerHeight;

    // Column edges: the grid's widths stretched or shrunk to the page width.
    qreal total = 0;
    // A column without a width counts as 60 and a width below 1 as 1, here and for the edges
    // alike. Widths 100 and 300 on a page 800 wide give the edges 0, 200 and 800.
    for (int i = 0; i < headers.size(); ++i)
        total += qMax(1, i < widths.size() ? widths.at(i) : 60);
    QList<qreal> edges { page.left() };
    for (int i = 0; i < headers.size(); ++i)
        edges.append(edges.last() + page.width() * qMax(1, i < widths.size() ? widths.at(i) : 60) / total);

    int pageNumber = 1;
    qreal y = page.top();
    const auto footer = [&] {
        painter.setFont(small);
        const QRectF area(page.left(), bottom, page.width(), footerHeight);
        painter.drawText(area, Qt::AlignHCenter | Qt::AlignBottom, footerText(pageNumber));
    };
    const auto drawRow = [&](const QStringList &texts, bool header) {
        painter.setFont(cellFont);
        QFont bold = cellFont;
        bold.setBold(header);
        painter.setFont(bold);
        qreal height = painter.fontMetrics().height() + 2;
        for (int c = 0; c < headers.size(); ++c) {
            // Nearly unlimited in height, so the wrapped text reports its full need; the width is
            // that of the drawing box below.
            const QRectF cell(edges[c] + 1, 0, edges[c + 1] - edges[c] - 2, 1e6);
            const QRectF need = painter.boundingRect(
                cell, Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, texts.value(c));
            height = qMax(height, need.height() + 2);
        }
        // A row already at the top of a page is drawn there even if it is too tall; a new page
        // would give it no more room.
        if (y + height > bottom && y > page.top()) {
            footer();
            device.newPage();
            ++pageNumber;
            y = page.top();
            painter.setFont(bold);
        }
        for (int c = 0; c < headers.size(); ++c) {
            const QRectF box(edges[c], y, edges[c + 1] - edges[c], height);
            painter.drawRect(box);
            painter.drawText(box.adjusted(1, 1, -1, -1), Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop,
                             texts.value(c));
        }
        y += height;
    };

    painter.setFont(titleFont);
    const qreal titleHeight = painter.fontMetrics().height();
    painter.drawText(QRectF(page.left(), y, page.width(), titleHeight), Qt::AlignHCenter, Title);
    // The title is followed by two empty lines.
    y += titleHeight + 2 * lineHeight;
    drawRow(headers, true);
    // 600 rows are asked for as 256, 256 and 88.
    for (int first = 0; first < rows; first += 256) {
        for (const QStringList &texts : source(first, qMin(256, rows - first)))
            drawRow(texts, false);
    }
    footer();
    painter.end();
    return pageNumber;
}
