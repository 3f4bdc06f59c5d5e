#pragma once

#include <QString>

class QFile;

// What files need from the system beyond Qt: durable writes and a replace in one step.
namespace FileSystem {

// The open file's data on the disk; false with the system's reason.
bool sync(QFile &file, QString *error);
// Puts `from` in place of `to` in one step, whether or not `to` exists; false with the system's reason.
bool replace(const QString &from, const QString &to, QString *error);

// Only the owner may read or write the file from now on (POSIX modes). On Windows a file under the user's
// profile is the user's by its folder's access list already, and the read-only attribute that Qt would set
// instead would stop every later save.
void restrictToOwner(const QString &path);

} // namespace FileSystem
