#include "platform/SerialControl.h"

namespace SerialControl {

bool enableRs485(qintptr)
{
    // Windows' adapters for RS-485 switch the direction in the adapter itself.
    return false;
}

} // namespace SerialControl
