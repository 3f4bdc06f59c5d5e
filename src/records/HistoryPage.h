/*
 * A widget that borrows an AppContext, so the context must outlive it.
 */
#pragma once

#include <QWidget>

class AppContext;

// Page 4: the recorded polls.
class HistoryPage : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryPage(AppContext &context, QWidget *parent = nullptr);

private:
    AppContext &m_context;
};
