#pragma once

#include <QObject>
#include <QString>

// A widget of the window by its object name; a name that is missing ends the test at once, naming it,
// instead of a crash further on.
template<typename T> T *namedWidget(const QObject *root, const QString &name)
{
    T *w = root->findChild<T *>(name);
    if (!w)
        qFatal("no widget %s", qPrintable(name));
    return w;
}
