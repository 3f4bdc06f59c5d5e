#pragma once

#include "base/MessagePair.h"

#include <QList>
#include <QString>

// One thing a check asks of the page, in the order it arose: a field turns normal or red, or a message
// is shown. The checks never touch a widget; the page plays the steps back.
struct CheckStep
{
    enum Kind { MarkNormal, MarkRed, Message };

    Kind kind = Message;
    QString field; // MarkNormal, MarkRed
    MessagePair message; // Message

    static CheckStep normal(const QString &field) { return { MarkNormal, field, {} }; }
    static CheckStep red(const QString &field) { return { MarkRed, field, {} }; }
    static CheckStep say(const MessagePair &message) { return { Message, {}, message }; }
};

using CheckSteps = QList<CheckStep>;
