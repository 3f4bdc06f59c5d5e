/*
 * Builds command lines for mbpoll and counts failures in its output. Nothing is started here:
 * read() returns a program with its arguments, the caller hands it to ChildRun::run, and the
 * captured output comes back to failures().
 */
#include "Mbpoll.h"

#include <QStandardPaths>

namespace Mbpoll {

QString program()
{
    return QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
}

ChildRun::Command read(const QString &port, int baud, const QString &addresses, int start, int count,
                       double timeoutSeconds)
{
    // RTU, 8N1, holding registers, zero-based references, one poll and out.
    return { program(),
             { QStringLiteral("-m"),
               QStringLiteral("rtu"),
               QStringLiteral("-b"),
               QString::number(baud),
               QStringLiteral("-P"),
               QStringLiteral("none"),
               QStringLiteral("-d"),
               QStringLiteral("8"),
               QStringLiteral("-s"),
               QStringLiteral("1"),
               QStringLiteral("-t"),
               QStringLiteral("4"),
               QStringLiteral("-0"),
               QStringLiteral("-r"),
               QString::number(start),
               QStringLiteral("-c"),
               QString::number(count),
               QStringLiteral("-o"),
               QString::number(timeoutSeconds),
               QStringLiteral("-1"),
               QStringLiteral("-a"),
               addresses,
               port } };
}

int failures(const QByteArray &output)
{
    // Counts occurrences of the word, case-sensitive, so empty output also gives 0.
    return int(output.count("failed"));
}

QString repeated(int address, int n)
{
    // A list such as 7,7,7 for address 7 and n = 3 makes one process do several reads; n of 0 or
    // less gives an empty string.
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << QString::number(address);
    return list.join(QLatin1Char(','));
}

} // namespace Mbpoll
