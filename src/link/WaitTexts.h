#pragma once

#include <QString>

// What the operator is told when a request's wait ends: the reply came, or its time ran out.
struct WaitTexts
{
    QString success; // LabelBar and status panel 3
    QString timeoutLog; // red log line
    QString timeoutLabel; // LabelBar
    QString timeoutPanel; // status panel 3

    // packId names the pack in the time-out texts.
    static WaitTexts read(const QString &port, const QString &packId);
    static WaitTexts write(const QString &port, const QString &packId);
};
