#pragma once

#include <QStringList>
#include <QTextStream>

class StopSignals;

// cellvane-cli's command line: the options, the command they name, its run. Writes to the streams given
// and returns the exit code, so that it runs in a test's process as well as in the tool's.
class CliRunner
{
public:
    // arguments: the program's name first, as QCoreApplication::arguments() has them. stopSignals: where
    // SIGINT and SIGTERM are heard (the tool's own process), or none.
    static int run(const QStringList &arguments, QTextStream &out, QTextStream &err,
                   StopSignals *stopSignals = nullptr);
};
