#pragma once

#include <QByteArray>
#include <QMetaType>

// A frame that went out on a line or bytes that came in, for the communication log.
struct LineFrame
{
    enum class Kind {
        ReadSent, // a read request
        WriteSent, // a single-register write
        SetSent, // a multi-register write sent without waiting for its echo
        Received, // bytes that came in (a piece of a frame, or several)
        DroppedForeign, // a CRC-valid frame that is not the reply awaited
        DroppedNotModbusTcp, // bytes on a Modbus TCP line that are no Modbus TCP frame
        DroppedEarlierReply, // a Modbus TCP reply to an earlier transaction
        ExceptionReply, // the pack refused the request: address, function | 0x80, exception code
    };

    Kind kind = Kind::Received;
    QByteArray bytes; // the RTU bytes
    QByteArray mbapHeader; // the Modbus TCP header they went or came with; empty on other lines
};

Q_DECLARE_METATYPE(LineFrame)
