#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// Pictures of the window as the technician sees it. Kept for a person to look at when CELLVANE_SHOTS names a
// folder.
inline void saveShot(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("CELLVANE_SHOTS");
    if (!folder.isEmpty())
        widget->grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

// Whether the widget is seen whole in its window: inside it, and drawn as it draws itself, with no sibling
// painted over it.
inline bool seenWhole(QWidget *widget)
{
    QWidget *window = widget->window();
    const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    if (!widget->isVisible() || !window->rect().contains(rect))
        return false;
    const QImage all = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return all.copy(rect) == widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels that read as a lamp's green.
inline int greenPixels(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.green() > 120 && c.red() < c.green() / 2 && c.blue() < c.green() / 2;
        }
    }
    return count;
}
