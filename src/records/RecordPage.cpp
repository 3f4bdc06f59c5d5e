/*
 * Sets up a page widget holding the application context.
 */
#include "records/RecordPage.h"

RecordPage::RecordPage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("cxTabSheet6"));
}
