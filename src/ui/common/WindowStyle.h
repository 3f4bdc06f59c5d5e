#pragma once

#include <QColor>
#include <QString>

class QWidget;

// The window's button colours, kept in one style sheet: light yellow buttons, orange for the default
// button, lime under the mouse, light red on the settings page.
namespace WindowStyle {

inline const QColor ButtonColor { 255, 255, 128 };
inline const QColor DefaultButtonColor { 255, 128, 0 };
inline const QColor HoverButtonColor { 0, 255, 0 };
inline const QColor SettingsButtonColor { 255, 128, 128 };

QString styleSheet();
// Once, on the main window: its pages and the dialogs it owns inherit the sheet.
void apply(QWidget *window);

} // namespace WindowStyle
