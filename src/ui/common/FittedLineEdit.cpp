#include "ui/common/FittedLineEdit.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {
// What QLineEdit keeps free on either side of its text.
constexpr int TextMargin = 2;
} // namespace

FittedLineEdit::FittedLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &FittedLineEdit::refit);
}

void FittedLineEdit::setSample(const QString &sample)
{
    m_sample = sample;
    refit();
}

int FittedLineEdit::fittedWidth() const
{
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = textMargins();
    const int widest = qMax(metrics.horizontalAdvance(text()), metrics.horizontalAdvance(m_sample));
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QSize contents(widest + 2 * TextMargin + margins.left() + margins.right(), metrics.height());
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, this).width();
}

void FittedLineEdit::refit()
{
    // Only a change of the width needed asks the layout again; most new values are no wider.
    const int fitted = fittedWidth();
    if (fitted == m_fitted)
        return;
    m_fitted = fitted;
    updateGeometry();
}

QSize FittedLineEdit::minimumSizeHint() const
{
    QSize hint = QLineEdit::minimumSizeHint();
    hint.setWidth(qMax(hint.width(), fittedWidth()));
    return hint;
}

void FittedLineEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        refit();
}
