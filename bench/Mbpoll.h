#pragma once

#include "ChildRun.h"

// mbpoll (the Debian package) on the same simulator as our own figures, when it is installed.
namespace Mbpoll {

// Empty when it is not installed; the benchmark then says so and goes on.
QString program();

// One read of `count` holding registers from `start` of each address in `addresses` ("1:16", "1,1,1").
ChildRun::Command read(const QString &port, int baud, const QString &addresses, int start, int count,
                       double timeoutSeconds);

// Reads that failed (time-out, CRC) in what it printed.
int failures(const QByteArray &output);

// "1,1,1" for n reads of one address.
QString repeated(int address, int n);

} // namespace Mbpoll
