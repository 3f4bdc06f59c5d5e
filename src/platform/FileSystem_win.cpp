#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>

#include <io.h>
#include <windows.h>

namespace {

bool failed(QString *error)
{
    if (error) {
        wchar_t *text = nullptr;
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                           | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, GetLastError(), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
        *error = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("system error");
        LocalFree(text);
    }
    return false;
}

} // namespace

namespace FileSystem {

bool sync(QFile &file, QString *error)
{
    const HANDLE handle = HANDLE(_get_osfhandle(file.handle()));
    if (handle == INVALID_HANDLE_VALUE)
        return failed(error);
    // A file opened for reading only cannot be flushed here: the data is already with the system, and
    // the write-through move that follows puts it on the disk.
    if (!FlushFileBuffers(handle) && GetLastError() != ERROR_ACCESS_DENIED)
        return failed(error);
    return true;
}

bool replace(const QString &from, const QString &to, QString *error)
{
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    // A virus scanner or an indexer often holds a file just written for a moment; the move is tried again
    // for about half a second before the refusal counts.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD code = GetLastError();
        if (attempt == 9 || (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION)) {
            SetLastError(code);
            return failed(error);
        }
        Sleep(50);
    }
}

void restrictToOwner(const QString &) { }

} // namespace FileSystem
