#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A program run to its end and timed from outside, as /usr/bin/time does: wall clock, and the processor
// time the kernel accounted to it.
struct ChildRun
{
    struct Command
    {
        QString program;
        QStringList arguments;
    };

    bool started = false;
    bool allSucceeded = false; // every command exited with 0
    double wallMs = 0; // from the first start to the last end
    double cpuMs = 0; // user and system time of all of them
    QByteArray output; // standard output and error, one command after the other

    // The commands side by side; each one's output goes to a file of its own.
    static ChildRun run(const QList<Command> &commands);
    static ChildRun run(const QString &program, const QStringList &arguments)
    {
        return run({ Command { program, arguments } });
    }
};
