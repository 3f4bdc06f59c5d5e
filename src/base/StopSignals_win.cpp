#include "base/StopSignals.h"

#include <QMetaObject>

#include <windows.h>

namespace {

// The console's handler is a plain function on a thread of the system's: it can reach the one object
// only through this pointer.
StopSignals *listener = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (!listener)
        return FALSE;
    const int number = event == CTRL_C_EVENT ? 2 : 15; // as SIGINT, SIGTERM
    QMetaObject::invokeMethod(
        listener, [number] { Q_EMIT listener->stopRequested(number); }, Qt::QueuedConnection);
    // Ctrl+C and Ctrl+Break are ours; on close, log-off and shut-down the system ends the process after a
    // grace period, in which the queued stop runs.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(5000);
    return TRUE;
}

} // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    listener = this;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    listener = nullptr;
}

void StopSignals::readSignal() { }
