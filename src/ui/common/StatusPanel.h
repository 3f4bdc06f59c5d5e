#pragma once

#include <QString>

class QLabel;

// Status-bar panels of a fixed size: a panel whose text changes then repaints alone, where a panel that
// asks the bar for room would lay out and repaint the whole bar at every poll.
namespace StatusPanel {

// The height that every panel of the bar needs in its current font, with what it holds.
int rowHeight(QLabel *panel);
// Fixes the panel at its design width (or its text's, when that is wider) and the given height.
void fix(QLabel *panel, int designWidth, int height);
// Shows the text when it differs from the one shown. A panel keeps its size: a text too long for it is
// shortened, whole in the tooltip (ElidingLabel); a plain label widens once instead.
void show(QLabel *panel, const QString &text);
// The panel's whole text, however much of it shows.
QString fullText(const QLabel *panel);

} // namespace StatusPanel
