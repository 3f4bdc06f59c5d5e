#pragma once

#include <QtGlobal>

// The request in flight: what the reply assembly waits for and how the decoder maps words to registers.
struct PendingRequest
{
    quint8 functionCode = 0;
    quint16 startRegister = 0;
    quint16 registerCount = 0;
    quint8 slaveAddress = 0;
    int expectedLength = 1;
};
