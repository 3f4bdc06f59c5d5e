/*
 * Searches the records grid for a text and moves the grid's current cell to the next matching row.
 * The dialog gathers text, column, match kind, case and direction into a FindRequest; the model
 * does the search and returns a row, or nothing. The grid's current cell is the only search
 * position, so a click in the grid between two searches moves the starting point. prepare()
 * refills the captions and the column list from the grid's present state and has to run again
 * after the language or the columns change.
 */
#include "ui/records/GridFindDialog.h"

#include "storage/LazySqlModel.h"
#include "ui/common/AppContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Creates a widget with its object name set. The parent goes last, after any other arguments, as
// Qt widget constructors expect it.
template<typename W, typename... Args> W *named(QWidget *parent, const QString &name, Args &&...args)
{
    auto *w = new W(std::forward<Args>(args)..., parent);
    w->setObjectName(name);
    return w;
}

using Match = LazySqlModel::FindRequest::Match;

} // namespace

GridFindDialog::GridFindDialog(AppContext &context, QTableView &grid, LazySqlModel &model, QWidget *parent)
    : QDialog(parent)
    , m_context(context)
    , m_grid(grid)
    , m_model(model)
{
    setObjectName(QStringLiteral("GridFindDialog"));
    m_textLabel = named<QLabel>(this, QStringLiteral("FindTextLabel"));
    m_text = named<QLineEdit>(this, QStringLiteral("FindText"));
    m_textLabel->setBuddy(m_text);
    m_columnLabel = named<QLabel>(this, QStringLiteral("FindColumnLabel"));
    m_column = named<QComboBox>(this, QStringLiteral("FindColumn"));
    m_columnLabel->setBuddy(m_column);
    m_matchLabel = named<QLabel>(this, QStringLiteral("FindMatchLabel"));
    m_match = named<QComboBox>(this, QStringLiteral("FindMatch"));
    m_matchLabel->setBuddy(m_match);
    m_case = named<QCheckBox>(this, QStringLiteral("FindCase"));
    m_direction = named<QGroupBox>(this, QStringLiteral("FindDirection"));
    // Both radio buttons have the group box as parent, which makes them exclude each other;
    // findNext() therefore needs to look at only one of them.
    m_up = named<QRadioButton>(m_direction, QStringLiteral("FindUp"));
    m_down = named<QRadioButton>(m_direction, QStringLiteral("FindDown"));
    m_down->setChecked(true);
    m_next = named<QPushButton>(this, QStringLiteral("FindNext"));
    m_next->setDefault(true);
    m_next->setEnabled(false);
    m_close = named<QPushButton>(this, QStringLiteral("FindClose"));
    m_state = named<QLabel>(this, QStringLiteral("FindState"));

    auto *directions = new QHBoxLayout(m_direction);
    directions->addWidget(m_up);
    directions->addWidget(m_down);
    auto *fields = new QGridLayout;
    fields->addWidget(m_textLabel, 0, 0);
    fields->addWidget(m_text, 0, 1);
    fields->addWidget(m_columnLabel, 1, 0);
    fields->addWidget(m_column, 1, 1);
    fields->addWidget(m_matchLabel, 2, 0);
    fields->addWidget(m_match, 2, 1);
    fields->addWidget(m_case, 3, 0, 1, 2);
    fields->addWidget(m_direction, 4, 0, 1, 2);
    fields->setColumnStretch(1, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_next);
    buttons->addWidget(m_close);
    buttons->addStretch(1);
    auto *top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addLayout(buttons);
    auto *column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(m_state);

    // An edited text makes the last "Cannot find" message stale, so it is cleared along with the
    // update of the button.
    connect(m_text, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_next->setEnabled(!text.isEmpty());
        m_state->clear();
    });
    connect(m_next, &QPushButton::clicked, this, &GridFindDialog::findNext);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    prepare();
}

// Can be called repeatedly: the match kind and the column chosen before are saved ahead of
// clearing the boxes and then restored. Typed text, case and direction are left alone.
void GridFindDialog::prepare()
{
    setWindowTitle(m_context.pick(QStringLiteral("查找"), QStringLiteral("Find")));
    m_textLabel->setText(m_context.pick(QStringLiteral("查找内容:"), QStringLiteral("Find what:")));
    m_columnLabel->setText(m_context.pick(QStringLiteral("查找范围:"), QStringLiteral("Look in:")));
    m_matchLabel->setText(m_context.pick(QStringLiteral("匹配方式:"), QStringLiteral("Match:")));
    m_case->setText(m_context.pick(QStringLiteral("区分大小写"), QStringLiteral("Match case")));
    m_direction->setTitle(m_context.pick(QStringLiteral("方向"), QStringLiteral("Direction")));
    m_up->setText(m_context.pick(QStringLiteral("向上"), QStringLiteral("Up")));
    m_down->setText(m_context.pick(QStringLiteral("向下"), QStringLiteral("Down")));
    m_next->setText(m_context.pick(QStringLiteral("查找下一个"), QStringLiteral("Find Next")));
    m_close->setText(m_context.pick(QStringLiteral("关闭"), QStringLiteral("Close")));

    // Read before clear(), which drops the current index. On the first call the box is empty and
    // gives -1, which becomes 0, the first entry.
    const int match = qMax(0, m_match->currentIndex());
    m_match->clear();
    m_match->addItem(
        m_context.pick(QStringLiteral("单元格的任意部分"), QStringLiteral("Any part of the cell")),
        int(Match::AnyPart));
    m_match->addItem(m_context.pick(QStringLiteral("整个单元格"), QStringLiteral("Whole cell")),
                     int(Match::WholeCell));
    m_match->addItem(m_context.pick(QStringLiteral("单元格的开头"), QStringLiteral("Start of the cell")),
                     int(Match::StartOfCell));
    m_match->setCurrentIndex(match);

    // The columns as the grid shows them; the choice stays when the column is still there.
    const QString chosen = m_column->currentData().toString();
    m_column->clear();
    // The empty name marks "All columns"; findNext() tells it from a real column by that.
    m_column->addItem(m_context.pick(QStringLiteral("所有列"), QStringLiteral("All columns")), QString());
    const QHeaderView *header = m_grid.horizontalHeader();
    const QStringList names = m_model.columnNames();
    // Walks the header in visual order, so columns the operator has moved are listed as they
    // appear on screen. Names and titles are looked up by logical index, which moving does not
    // change.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical) && logical < names.size())
            m_column->addItem(m_model.title(logical), names.at(logical));
    }
    // findData() gives -1 when the chosen column is now hidden or gone, and the choice falls back
    // to entry 0, "All columns".
    m_column->setCurrentIndex(qMax(0, m_column->findData(chosen)));
    m_state->clear();
}

// Returns true when a row was found and made current. An empty text returns false without a
// message; a failed search returns false, shows the message and leaves the current cell where it
// was.
bool GridFindDialog::findNext()
{
    const QString text = m_text->text();
    if (text.isEmpty())
        return false;
    LazySqlModel::FindRequest request;
    request.text = text;
    request.match = Match(m_match->currentData().toInt());
    request.caseSensitive = m_case->isChecked();
    const QString chosen = m_column->currentData().toString();
    if (chosen.isEmpty()) {
        // Starts at 1 to skip the "All columns" entry itself. Since hidden columns were never
        // listed, they are not searched, and no match turns up in a column the operator cannot
        // see.
        for (int i = 1; i < m_column->count(); ++i)
            request.columns.append(m_column->itemData(i).toString());
    } else {
        request.columns.append(chosen);
    }

    const bool forward = m_down->isChecked();
    const QModelIndex current = m_grid.currentIndex();
    // Without a current cell the search starts just outside the rows: at -1 going down, or at the
    // row count going up, which is 200 for a model of 200 rows.
    const int from = current.isValid() ? current.row() : (forward ? -1 : m_model.rowCount());
    const std::optional<int> row = m_model.findRow(request, from, forward);
    if (!row) {
        m_state->setText(
            m_context.pick(QStringLiteral("找不到 \"%1\""), QStringLiteral("Cannot find \"%1\"")).arg(text));
        return false;
    }
    m_state->clear();
    // The search reports only a row. With all columns chosen the cell therefore stays in its
    // present column, which need not be the one holding the match.
    int column = chosen.isEmpty() ? current.column() : int(m_model.columnNames().indexOf(chosen));
    // Reached when there was no current cell, whose column is -1, or when the chosen name is no
    // longer among the model's columns. The column at the far start of the header is used instead.
    if (column < 0)
        column = m_grid.horizontalHeader()->logicalIndex(0);
    // The index belongs to m_model, so the grid has to show that model directly; a view ignores an
    // index from another model.
    const QModelIndex found = m_model.index(*row, column);
    // This also sets the starting point for the next call.
    m_grid.setCurrentIndex(found);
    m_grid.scrollTo(found);
    return true;
}
