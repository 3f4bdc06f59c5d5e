#pragma once

#include <QtGlobal>

#include <csignal>
#include <sys/resource.h>

// While it lives no file may grow past `bytes`, as on a full disk: writes beyond fail with EFBIG
// instead of raising SIGXFSZ. Processes started meanwhile inherit both. Needs no privileges.
// Test output written inside the scope could fail too, so checks belong after it.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
        : m_previous(std::signal(SIGXFSZ, SIG_IGN))
    {
        if (getrlimit(RLIMIT_FSIZE, &m_old) != 0)
            return;
        const rlimit limited { rlim_t(bytes), m_old.rlim_max };
        m_set = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_set)
            setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_previous);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return m_set; }

private:
    void (*m_previous)(int);
    rlimit m_old {};
    bool m_set = false;
};
