/*
 * Pins status-bar labels to a size and then changes their text with little relayout. An
 * ElidingLabel takes the whole text at its given size; a plain label may be widened by show(),
 * which does not narrow it again.
 */
#include "ui/common/StatusPanel.h"

#include "ui/common/ElidingLabel.h"

#include <QLabel>
#include <QLayout>

namespace StatusPanel {

int rowHeight(QLabel *panel)
{
    // Frame and margin count on both sides: a frame of 1 and a margin of 2 add 6.
    const int frame = 2 * (panel->frameWidth() + panel->margin());
    int height = qMax(panel->sizeHint().height(), panel->fontMetrics().height() + frame);
    if (const QLayout *layout = panel->layout())
        height = qMax(height, layout->sizeHint().height() + frame);
    return height;
}

void fix(QLabel *panel, int designWidth, int height)
{
    // Opaque, so that its repaint does not reach down to the bar and the window behind it.
    panel->setAutoFillBackground(true);
    panel->setFixedSize(qMax(designWidth, panel->sizeHint().width()), height);
}

void show(QLabel *panel, const QString &text)
{
    if (auto *eliding = qobject_cast<ElidingLabel *>(panel)) {
        eliding->setFullText(text);
        return;
    }
    if (!panel || panel->text() == text)
        return;
    panel->setText(text);
    const int width = panel->minimumWidth();
    // Equal minimum and maximum widths mark a panel pinned by fix(); one without a fixed width is
    // left alone.
    if (width == panel->maximumWidth() && panel->sizeHint().width() > width)
        panel->setFixedWidth(panel->sizeHint().width());
}

QString fullText(const QLabel *panel)
{
    if (const auto *eliding = qobject_cast<const ElidingLabel *>(panel))
        return eliding->fullText();
    return panel ? panel->text() : QString();
}

} // namespace StatusPanel
