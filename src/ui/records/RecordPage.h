#pragma once

#include "base/Task.h"
#include "ui/records/TablePage.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

// Page 3: download the records kept in the pack and browse them.
class RecordPage : public TablePage
{
    Q_OBJECT
public:
    explicit RecordPage(AppContext &context, QWidget *parent = nullptr);

    // The download button's command: runs on after the click until the download has ended.
    Task<> BtnStartBMSClick();
    Task<> StartDownload(int first, int last);

public slots:
    void pageShown();
    void BtnSearchBMSClick();
    void BtnExprotBMSClick() { exportGrid(); }
    void BtnPrintBMSClick() { printGrid(); }
    void BtnClearBMSClick() { clearTable(); }
    void StopDownload();

private:
    void setTag(int tag);
    // The trimmed text as a whole number; otherwise the message, and the field turns red.
    std::optional<int> recordNumber(QLineEdit *field);

    QPushButton *m_start = nullptr;
    QCheckBox *m_bbc1 = nullptr;
    QCheckBox *m_bbc2 = nullptr;
    QLineEdit *m_first = nullptr;
    QLineEdit *m_last = nullptr;
    QLabel *m_dela = nullptr;
    QWidget *m_dateGroup = nullptr;
    QString m_port;
    QString m_packId;
    quint8 m_address = 0;
};
