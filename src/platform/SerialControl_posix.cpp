#include "platform/SerialControl.h"

#include <cerrno>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace SerialControl {

bool enableRs485(qintptr handle)
{
#ifdef Q_OS_LINUX
    serial_rs485 rs485 {};
    // Reading first keeps the driver's other settings, such as its delays, in the write below.
    if (::ioctl(int(handle), TIOCGRS485, &rs485) != 0)
        return false;
    rs485.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    rs485.flags &= ~SER_RS485_RTS_AFTER_SEND;
    return ::ioctl(int(handle), TIOCSRS485, &rs485) == 0;
#else
    Q_UNUSED(handle);
    return false;
#endif
}

qint64 writeNow(qintptr handle, QByteArrayView bytes)
{
    for (;;) {
        const ssize_t written = ::write(int(handle), bytes.data(), size_t(bytes.size()));
        if (written >= 0)
            return written;
        if (errno != EINTR)
            return 0;
    }
}

} // namespace SerialControl
