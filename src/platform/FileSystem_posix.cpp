#include "platform/FileSystem.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

bool failed(QString *error)
{
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

namespace FileSystem {

bool sync(QFile &file, QString *error)
{
    // EINVAL: a file system that has nothing to sync (a pipe, some special files).
    if (::fsync(file.handle()) != 0 && errno != EINVAL)
        return failed(error);
    return true;
}

bool replace(const QString &from, const QString &to, QString *error)
{
    // rename() replaces the old file in one step; QFile::rename would refuse an existing target.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return failed(error);
    return true;
}

void restrictToOwner(const QString &path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace FileSystem
