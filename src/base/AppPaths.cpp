/*
 * Derives the program's folder, base path and settings file from the executable's path, with
 * dirOf() and baseOf() doing the string work for the other three.
 */
#include "base/AppPaths.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace AppPaths {

QString dirOf(const QString &filePath)
{
    QString dir = QFileInfo(filePath).absolutePath();
    // A root folder such as "/" already ends with the slash.
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

QString baseOf(const QString &filePath)
{
    const QString name = QFileInfo(filePath).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dirOf(filePath) + (dot < 0 ? name : name.left(dot));
}

QString programDir()
{
    return dirOf(QCoreApplication::applicationFilePath());
}

QString programBase()
{
    return baseOf(QCoreApplication::applicationFilePath());
}

QString programIni()
{
    return programBase() + QStringLiteral(".INI");
}

} // namespace AppPaths
