#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The pack's serial number: 16 bytes in the program's 8-bit code page, and the step of its numeric tail.
class SerialNumber
{
public:
    static constexpr int Bytes = 16;

    enum class Problem { None, Empty, TooLong };
    struct Encoded
    {
        Problem problem = Problem::None;
        QByteArray payload; // Bytes long when there is no problem
    };

    // The trimmed entry's bytes padded with zero bytes to 16; a limit that counts bytes, not characters.
    static Encoded encode(const QString &entry);

    enum class Direction { Up, Down };
    // The entry with its trailing run of digits counted one up or down, keeping its width.
    // nullopt when nothing changes: no digits at the end, all nines up, all zeros down.
    static std::optional<QString> stepped(const QString &entry, Direction direction);
};
