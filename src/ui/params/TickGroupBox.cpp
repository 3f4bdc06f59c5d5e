#include "ui/params/TickGroupBox.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

namespace {
constexpr int TickIndent = 8;
}

TickGroupBox::TickGroupBox(const QString &boxName, const QString &tickName, const QString &tickCaption,
                           QWidget *parent)
    : QGroupBox(parent)
{
    setObjectName(boxName);
    m_tick = new QCheckBox(tickCaption, this);
    m_tick->setObjectName(tickName);
    // Hides the frame line behind the caption, as a title would.
    m_tick->setAutoFillBackground(true);
    m_rows = new QGridLayout(this);
    m_rows->setHorizontalSpacing(4);
    m_rows->setVerticalSpacing(3);
    placeTick();
}

void TickGroupBox::placeTick()
{
    const QSize size = m_tick->sizeHint();
    m_tick->setGeometry(TickIndent, 0, qMin(size.width(), qMax(0, width() - 2 * TickIndent)), size.height());
    m_tick->raise();
    // The rows start right below the tick box, whatever the frame itself keeps free at the top.
    const int top = qMax(0, size.height() + 2 - contentsMargins().top());
    if (m_rows->contentsMargins().top() != top)
        m_rows->setContentsMargins(4, top, 4, 2);
}

void TickGroupBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    // The tick box is the title: draw the bare frame, its top edge through the middle of the tick box.
    option.text.clear();
    option.subControls &= ~QStyle::SC_GroupBoxLabel;
    option.rect.setTop(m_tick->height() / 2);
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
}

void TickGroupBox::resizeEvent(QResizeEvent *event)
{
    QGroupBox::resizeEvent(event);
    placeTick();
}

void TickGroupBox::changeEvent(QEvent *event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        placeTick();
}

bool TickGroupBox::event(QEvent *event)
{
    const bool handled = QGroupBox::event(event);
    // A new caption (language switch) changes the tick box's size.
    if (event->type() == QEvent::LayoutRequest)
        placeTick();
    return handled;
}
