#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// One running program per user: a lock file in the user's runtime folder.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &lockPath = defaultLockPath());

    // False when another instance holds the lock.
    bool acquire();

    static QString defaultLockPath();

private:
    std::unique_ptr<QLockFile> m_lock;
};
