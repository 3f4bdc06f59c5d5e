/*
 * Presses a page's read button through a refresh shortcut that the page owns; a press while the
 * button is disabled does nothing.
 */
#include "ui/common/PageKeys.h"

#include <QAbstractButton>
#include <QShortcut>

namespace PageKeys {

void readOnF5(QWidget *page, QAbstractButton *read)
{
    auto *key = new QShortcut(QKeySequence::Refresh, page);
    key->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(key, &QShortcut::activated, read, [read] {
        if (read->isEnabled())
            read->click();
    });
}

} // namespace PageKeys
