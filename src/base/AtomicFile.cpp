#include "base/AtomicFile.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

// The file a link points to is the one replaced, as QSaveFile does, so the link stays.
QString resolved(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() ? info.symLinkTarget() : path;
}

} // namespace

AtomicFile::AtomicFile(const QString &path)
    : m_file(path)
{
}

bool AtomicFile::open()
{
    m_failed = false;
    m_error.clear();
    m_buffer.clear();
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail();
    return true;
}

bool AtomicFile::write(QByteArrayView bytes)
{
    if (m_failed || !m_file.isOpen())
        return false;
    if (bytes.size() >= BufferSize)
        return flushBuffer() && writeOut(bytes);
    m_buffer.append(bytes);
    return m_buffer.size() < BufferSize || flushBuffer();
}

bool AtomicFile::flushBuffer()
{
    if (!writeOut(m_buffer))
        return false;
    m_buffer.clear();
    return true;
}

bool AtomicFile::writeOut(QByteArrayView bytes)
{
    // A short write is no error to the system; writing the rest either goes on or fails with the reason.
    while (!bytes.isEmpty()) {
        const qint64 written = m_file.write(bytes.data(), bytes.size());
        if (written <= 0)
            return fail();
        bytes = bytes.sliced(written);
    }
    return true;
}

bool AtomicFile::commit()
{
    if (m_failed || !m_file.isOpen() || !flushBuffer())
        return false;
    if (!m_file.commit())
        return fail();
    return true;
}

void AtomicFile::cancel()
{
    m_buffer.clear();
    m_file.cancelWriting();
    if (m_file.isOpen())
        m_file.commit(); // after cancelWriting this only removes the new file
}

bool AtomicFile::fail()
{
    m_failed = true;
    m_error = m_file.errorString();
    if (m_file.isOpen())
        cancel();
    return false;
}

bool AtomicFile::write(const QString &path, QByteArrayView bytes, QString *error)
{
    AtomicFile file(path);
    const bool ok = file.open() && file.write(bytes) && file.commit();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}

std::optional<QString> AtomicFile::createBeside(const QString &path, QString *error)
{
    const QString target = resolved(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString staged
            = target + u'.' + QString::number(QRandomGenerator::global()->generate() % 0x1000000u, 36);
        QFile file(staged);
        // NewOnly: a name that is taken is never touched; the new file gets the usual permissions.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return staged;
        if (file.error() != QFileDevice::OpenError || !QFileInfo::exists(staged)) {
            if (error)
                *error = file.errorString();
            return std::nullopt;
        }
    }
    if (error)
        *error = QStringLiteral("no free temporary name beside ") + path;
    return std::nullopt;
}

bool AtomicFile::replace(const QString &staged, const QString &path, QString *error)
{
    const QString target = resolved(path);
    const auto failed = [&](const QString &reason) {
        if (error)
            *error = reason;
        QFile::remove(staged);
        return false;
    };
    {
        // On the disk before it takes the old file's place, or a crash could leave an empty file there.
        QFile file(staged);
        if (!file.open(QIODevice::ReadOnly))
            return failed(file.errorString());
        QString reason;
        if (!FileSystem::sync(file, &reason))
            return failed(reason);
    }
    if (QFileInfo::exists(target))
        QFile::setPermissions(staged, QFile::permissions(target));
    QString reason;
    if (!FileSystem::replace(staged, target, &reason))
        return failed(reason);
    return true;
}
