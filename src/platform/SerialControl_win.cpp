#include "platform/SerialControl.h"

namespace SerialControl {

bool enableRs485(qintptr)
{
    // Windows' adapters for RS-485 switch the direction in the adapter itself.
    return false;
}

qint64 writeNow(qintptr, QByteArrayView)
{
    // The port is opened for overlapped writes, which Qt completes itself.
    return 0;
}

} // namespace SerialControl
