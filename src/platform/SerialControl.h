#pragma once

#include <QtGlobal>

// Line control a serial port's driver may offer beyond Qt.
namespace SerialControl {

// RTS raised only while sending (RS-485 mode), where the driver supports it; false where it does not
// (most USB adapters switch the direction by themselves, and so do pseudo-terminals and Windows' drivers).
bool enableRs485(qintptr handle);

} // namespace SerialControl
