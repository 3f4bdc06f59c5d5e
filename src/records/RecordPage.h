#pragma once

#include <QWidget>

class AppContext;

// Page 3: download and browse the records kept in the pack.
class RecordPage : public QWidget
{
    Q_OBJECT
public:
    explicit RecordPage(AppContext &context, QWidget *parent = nullptr);

private:
    AppContext &m_context;
};
