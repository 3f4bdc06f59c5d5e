#pragma once

class QAbstractButton;
class QWidget;

// Keys every page answers the same way.
namespace PageKeys {

// F5 anywhere on the page presses its read (or query) button, as in other desktop tools.
void readOnF5(QWidget *page, QAbstractButton *read);

} // namespace PageKeys
