/*
 * A widget without controls that keeps the context and sets its object name.
 */
#include "settings/SettingsPage.h"

SettingsPage::SettingsPage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("cxTabSheet1"));
}
