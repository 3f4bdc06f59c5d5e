/*
 * Keeps a reference to the application context, which must outlive the page.
 */
#include "control/ControlPage.h"

ControlPage::ControlPage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("cxTabSheet7"));
}
