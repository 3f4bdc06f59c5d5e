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
    };

    Kind kind = Kind::Received;
    QByteArray bytes; // the RTU bytes
    QByteArray mbapHeader; // the Modbus TCP header they went or came with; empty on other lines
};

Q_DECLARE_METATYPE(LineFrame)
