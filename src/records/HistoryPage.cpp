/*
 * Stores the context reference and sets the page widget's object name.
 */
#include "records/HistoryPage.h"

HistoryPage::HistoryPage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("cxTabSheet2"));
}
