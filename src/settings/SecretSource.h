#pragma once

#include <QString>

// Where a server password comes from: a file named in the settings, or an environment variable. Never
// from the settings file itself, and the value never goes into a message or a log line.
struct SecretSource
{
    QString file; // first line of the file, trailing line break dropped
    QString environmentVariable; // used when no file is named

    struct Result
    {
        QString value; // empty: no password (none configured, or the file could not be read)
        QString error; // why the named file gave nothing; empty when all is well
    };
    Result read() const;
};
