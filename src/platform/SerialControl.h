#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// Line control a serial port's driver may offer beyond Qt.
namespace SerialControl {

// RTS raised only while sending (RS-485 mode), where the driver supports it; false where it does not
// (most USB adapters switch the direction by themselves, and so do pseudo-terminals and Windows' drivers).
bool enableRs485(qintptr handle);

// Hands the bytes to the driver at once, without blocking; how many it took (0 where the system gives no
// such write, or on any error: the caller's own write then tells it the usual way).
qint64 writeNow(qintptr handle, QByteArrayView bytes);

} // namespace SerialControl
