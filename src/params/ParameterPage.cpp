/*
 * Constructs the page; the context is held by reference and must outlive it.
 */
#include "params/ParameterPage.h"

ParameterPage::ParameterPage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("cxTabSheet3"));
}
