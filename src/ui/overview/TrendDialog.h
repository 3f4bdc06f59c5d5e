#pragma once

#include "storage/TrendQuery.h"

#include <QDialog>
#include <QSqlDatabase>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class TrendChartView;

// Trends of one pack over a chosen time range, from the history or the downloaded records: pack voltage,
// current, SOC, lowest and highest cell and highest temperature, one at a time, zoomable, saved as PNG.
class TrendDialog : public QDialog
{
    Q_OBJECT
public:
    TrendDialog(const QSqlDatabase &db, TrendQuery::Source source, const QString &address,
                QWidget *parent = nullptr);

    // Reads the range of the fields and draws it; returns the result drawn.
    TrendQuery::Result draw();
    void setRange(const QDateTime &from, const QDateTime &to);
    void setQuantity(TrendQuery::Quantity quantity);
    // A second quantity beside the first (index of the quantity list + 1; 0: none).
    void setSecondQuantity(int index);
    TrendChartView *chartView() const { return m_chart; }
    QString address() const;
    // What the last drawing cost: milliseconds from the request to the drawn chart.
    qint64 lastDrawMs() const { return m_lastMs; }

private:
    void addressChosen();
    void redraw(qint64 fromSecs, qint64 toSecs);
    void replot();
    void saveImage();
    // The plotted buckets beside the picture, for a spreadsheet.
    void saveCsv();
    // A file name from the pack's address, with only its safe characters.
    QString fileBase() const;
    QString quantityTitle() const;

    QSqlDatabase m_db;
    TrendQuery::Source m_source;
    TrendQuery::Result m_result;
    QComboBox *m_address = nullptr;
    QComboBox *m_quantity = nullptr;
    QComboBox *m_with = nullptr; // a second quantity drawn beside the first, or none
    QDateTimeEdit *m_from = nullptr;
    QDateTimeEdit *m_to = nullptr;
    QLabel *m_info = nullptr;
    TrendChartView *m_chart = nullptr;
    qint64 m_lastMs = 0;
};
