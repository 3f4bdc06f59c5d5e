#pragma once

#include <QStyledItemDelegate>

// Draws the port names of one column of a tree's top level or a table by their short names (the whole
// path stays the item's text), so that ports whose paths differ only in the middle look different in a
// narrow column.
class PortNameDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit PortNameDelegate(int column, QObject *parent = nullptr);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    int m_column;
};
