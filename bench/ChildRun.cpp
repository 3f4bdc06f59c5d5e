/*
 * Starts commands side by side, waits for each child and gathers wall time, processor time and
 * output into one ChildRun. Output travels through numbered files in a temporary directory, not
 * pipes, so no child stalls on a full pipe while another is being waited for. The files are read
 * back in command order once the waiting is over.
 */
#include "ChildRun.h"

#include "BenchClock.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

ChildRun ChildRun::run(const QList<Command> &commands)
{
    ChildRun result;
    QTemporaryDir dir;
    std::vector<pid_t> children;
    const qint64 start = BenchClock::nowNs();
    for (int i = 0; i < commands.size(); ++i) {
        const QByteArray outPath = QFile::encodeName(dir.filePath(QString::number(i)));
        std::vector<QByteArray> storage { QFile::encodeName(commands[i].program) };
        for (const QString &argument : commands[i].arguments)
            storage.push_back(argument.toLocal8Bit());
        std::vector<char *> argv;
        // Pointers are taken only after storage is complete, and storage outlives the spawn call
        // below; the list must end in a null pointer.
        for (QByteArray &bytes : storage)
            argv.push_back(bytes.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // Comes after descriptor 1 is opened: both then share one file offset, so errors and
        // normal output do not overwrite each other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc == 0)
            children.push_back(pid);
    }
    result.started = children.size() == size_t(commands.size());
    result.allSucceeded = result.started;
    // Children that did start are waited for even when another failed to start.
    for (const pid_t pid : children) {
        int status = 0;
        rusage usage {};
        if (wait4(pid, &status, 0, &usage) != pid)
            continue;
        result.allSucceeded = result.allSucceeded && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        for (const timeval &t : { usage.ru_utime, usage.ru_stime })
            result.cpuMs += double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    }
    result.wallMs = BenchClock::sinceMs(start);
    for (int i = 0; i < commands.size(); ++i) {
        QFile file(dir.filePath(QString::number(i)));
        if (file.open(QIODevice::ReadOnly))
            result.output += file.readAll();
    }
    return result;
}
