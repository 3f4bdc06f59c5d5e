#pragma once

#include <QStringList>
#include <functional>
#include <vector>

class QPagedPaintDevice;

// The print layout of both history grids: title on top, rows that grow to show their whole text,
// page number in the footer.
class GridPrinter
{
public:
    using RowSource = std::function<std::vector<QStringList>(int first, int count)>;

    static inline const QString Title = QStringLiteral("Historical record");

    // "第 &[Page] 页" with the page number in place.
    static QString footerText(int page);

    // Paints every row on as many pages as it takes; returns the number of pages.
    // widths: relative column widths (the grid's), scaled to the page.
    static int print(QPagedPaintDevice &device, const QStringList &headers, const QList<int> &widths,
                     int rows, const RowSource &source);
};
