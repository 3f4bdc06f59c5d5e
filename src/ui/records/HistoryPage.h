#pragma once

#include "ui/records/TablePage.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;

// Page 4: the recorded polls, filtered by date range and device.
class HistoryPage : public TablePage
{
    Q_OBJECT
public:
    explicit HistoryPage(AppContext &context, QWidget *parent = nullptr);

    // The statement of the query button for the filter as set on the page.
    TableQuery filterQuery() const;

public slots:
    void pageShown();
    // At window show: the grid on the first row, so recorded polls show up as they come.
    void openFirstRow();
    void BtnQueryClick();
    void BtnExprotClick() { exportGrid(); }
    void BtnHISPrintClick() { printGrid(); }
    void BtnHisClearClick() { clearTable(); }
    // The recorder's lasting indication: hidden while the text is empty, red while rows cannot be stored.
    void showRecordState(const QString &text, bool storing, const QString &error);

protected:
    QStringList knownAddresses() const override;
    void firstRowsArrived() override;

private:
    // The address list from the history, with `typed` in the edit line.
    void fillAddresses(const QString &typed);

    QCheckBox *m_cDate = nullptr;
    QCheckBox *m_cAddr = nullptr;
    QDateEdit *m_historyDate = nullptr;
    QDateEdit *m_endHistoryDate = nullptr;
    QComboBox *m_selectEditAddr = nullptr;
    QLabel *m_recordState = nullptr;
};
