#pragma once

#include <QDialog>

class AppContext;
class LazySqlModel;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

// The find dialog of both history grids: looks for a text in one column or in all the grid shows,
// down or up from the current row, and makes the row found the current one. It stays open, so the
// next match is one click (or F3 on the grid) away.
class GridFindDialog : public QDialog
{
    Q_OBJECT
public:
    GridFindDialog(AppContext &context, QTableView &grid, LazySqlModel &model, QWidget *parent = nullptr);

    // The column list in the grid's order and the texts in the language of the moment.
    void prepare();

public Q_SLOTS:
    // Moves to the next match; false (and says so) when there is none.
    bool findNext();

private:
    AppContext &m_context;
    QTableView &m_grid;
    LazySqlModel &m_model;
    QLabel *m_textLabel = nullptr;
    QLineEdit *m_text = nullptr;
    QLabel *m_columnLabel = nullptr;
    QComboBox *m_column = nullptr;
    QLabel *m_matchLabel = nullptr;
    QComboBox *m_match = nullptr;
    QCheckBox *m_case = nullptr;
    QGroupBox *m_direction = nullptr;
    QRadioButton *m_up = nullptr;
    QRadioButton *m_down = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_close = nullptr;
    QLabel *m_state = nullptr;
};
