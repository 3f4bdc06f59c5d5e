#include "base/StopSignals.h"
#include "cli/CliRunner.h"
#include "platform/HeapTuning.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
#ifdef Q_OS_LINUX
    // A service polls for hours: Qt's own event dispatcher wakes a thread once for many events, where
    // GLib's writes its wake-up file for each one; and with TZ set the C library reads the time zone once
    // instead of looking at /etc/localtime at every local time.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
#endif
    HeapTuning::apply();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cellvane-cli"));
    // Before any thread starts, so that only the signal descriptor hears SIGINT and SIGTERM.
    StopSignals stopSignals;

    QTextStream out(stdout);
    QTextStream err(stderr);
    return CliRunner::run(QCoreApplication::arguments(), out, err, &stopSignals);
}
