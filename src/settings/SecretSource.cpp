/*
 * Fetches a password from the named file or, when no file is named, from the environment variable;
 * an unreadable file gives an error and does not fall back to the variable.
 */
#include "settings/SecretSource.h"

#include <QFile>

SecretSource::Result SecretSource::read() const
{
    if (!file.isEmpty()) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return { {},
                     QStringLiteral("cannot read the password file ") + file + QStringLiteral(": ")
                         + f.errorString() };
        QByteArray line = f.readLine();
        // Only line breaks are cut, so blanks at the end of the line count as part of the
        // password.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        return { QString::fromUtf8(line), {} };
    }
    if (!environmentVariable.isEmpty())
        return { qEnvironmentVariable(environmentVariable.toLatin1().constData()), {} };
    return {};
}
