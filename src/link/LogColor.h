#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// Kind of colour a communication log line asks for. None takes the colour in effect at the end of the log.
enum class LogColor : quint8 { None, Blue, Red, Green };

// The logic layer has no QColor, so a line's colour travels as plain RGB.
struct LogRgb
{
    quint8 red = 0;
    quint8 green = 0;
    quint8 blue = 0;

    friend constexpr bool operator==(const LogRgb &, const LogRgb &) = default;
};

// One line of the log as it is saved.
struct LogEntry
{
    QString text;
    LogRgb color;

    friend bool operator==(const LogEntry &, const LogEntry &) = default;
};

// RGB of a chosen colour; None has no colour of its own.
constexpr std::optional<LogRgb> logRgb(LogColor color)
{
    switch (color) {
    case LogColor::Blue:
        return LogRgb { 0, 0, 255 };
    case LogColor::Red:
        return LogRgb { 255, 0, 0 };
    case LogColor::Green:
        return LogRgb { 0, 128, 0 };
    case LogColor::None:
        break;
    }
    return std::nullopt;
}
