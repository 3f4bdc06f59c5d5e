/*
 * Swaps the text and elide mode of one column's top-level cells as they are drawn; the model's
 * data stays untouched.
 */
#include "ui/common/PortNameDelegate.h"

#include "ui/common/PortNames.h"

PortNameDelegate::PortNameDelegate(int column, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_column(column)
{
}

void PortNameDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.parent().isValid() || index.column() != m_column)
        return;
    QStringList ports;
    const QAbstractItemModel *model = index.model();
    // The column's top-level names are gathered anew on each call, so the short form follows rows
    // that come and go.
    for (int row = 0; row < model->rowCount(); ++row)
        ports << model->index(row, m_column).data().toString();
    const PortNames::Short shown = PortNames::shortName(index.data().toString(), ports);
    option->text = shown.text;
    option->textElideMode = shown.elide;
}
