#include "ui/common/WindowStyle.h"

#include <QWidget>

namespace WindowStyle {

namespace {

QString rgb(const QColor &color)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

} // namespace

QString styleSheet()
{
    // The settings page is named in every rule of its own, so that its red outranks the plain yellow
    // while the default and mouse-over colours still win on it.
    return QStringLiteral(
               "QPushButton { background-color: %1; color: black; border: 1px solid rgb(120, 120, 120);"
               " border-radius: 2px; padding: 3px 8px; }\n"
               "#cxTabSheet1 QPushButton { background-color: %4; }\n"
               "QPushButton:default, #cxTabSheet1 QPushButton:default { background-color: %2; }\n"
               "QPushButton:hover, #cxTabSheet1 QPushButton:hover { background-color: %3; }\n"
               "QPushButton:pressed { border-color: black; padding: 4px 7px 2px 9px; }\n"
               "QPushButton:disabled { color: rgb(128, 128, 128); }\n"
               "QPushButton:focus { border-color: black; }\n")
        .arg(rgb(ButtonColor), rgb(DefaultButtonColor), rgb(HoverButtonColor), rgb(SettingsButtonColor));
}

void apply(QWidget *window)
{
    window->setStyleSheet(styleSheet());
}

} // namespace WindowStyle
