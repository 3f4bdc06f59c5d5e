/*
 * Keeps the whole text and its note apart from what QLabel holds, and works out the shown text and
 * tooltip again on each new text, resize or show.
 */
#include "ui/common/ElidingLabel.h"

#include <QResizeEvent>

ElidingLabel::ElidingLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
    , m_fullText(text)
{
}

void ElidingLabel::setFullText(const QString &text, const QString &note)
{
    if (text == m_fullText && note == m_note)
        return;
    m_fullText = text;
    m_note = note;
    fit();
}

void ElidingLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    fit();
}

void ElidingLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    fit();
}

void ElidingLabel::fit()
{
    // Until it is on screen the label has no width of its own to fit: it holds the whole text.
    const int room = contentsRect().width() - 2 * margin() - qMax(0, indent());
    const QString shown
        = isVisible() ? fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, qMax(0, room)) : m_fullText;
    m_elided = shown != m_fullText;
    // setText can make the layout resize the label, which leads back into fit; skipping an
    // unchanged text ends that round.
    if (text() != shown)
        setText(shown);
    QString tip = m_elided ? m_fullText : QString();
    if (!m_note.isEmpty())
        tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + m_note;
    if (toolTip() != tip)
        setToolTip(tip);
}
