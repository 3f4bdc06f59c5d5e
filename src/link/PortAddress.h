#pragma once

#include <QString>
#include <optional>

// What a port name points at: a serial device (COM3, ttyUSB0, a path) or a network line named as a URL,
// "tcp://HOST:PORT" (RTU frames over TCP, a serial device server) or "mbtcp://HOST:PORT" (Modbus TCP to a
// gateway). The name itself stays the port's name everywhere; this only tells how to reach it.
struct PortAddress
{
    enum class Kind { Serial, Tcp, ModbusTcp };

    Kind kind = Kind::Serial;
    QString host; // without brackets for IPv6
    quint16 port = 0;

    bool isNetwork() const { return kind != Kind::Serial; }

    // A name that starts with a network scheme but is not a valid URL of it gives nullopt, so that a typo
    // never ends up opened as a serial device.
    static std::optional<PortAddress> parse(const QString &name);
    static bool isNetworkName(const QString &name);
    // Why parse() refused the name; empty for a valid one.
    static QString problem(const QString &name);
    // A name as the program keeps it: trimmed, and a valid network name in its canonical form, so that two
    // spellings of one gateway never become two ports (and two connections to a one-client gateway).
    static QString canonical(const QString &name);
    // The canonical name: scheme in lower case, IPv6 in brackets.
    static QString networkName(Kind kind, const QString &host, quint16 port);
};
