#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// Misbehaviours a simulated pack can be switched into, one or several at a time.
struct SimFaults
{
    bool silent = false; // receives requests, never answers
    int lateMs = 0; // reply held back this long
    bool badCrc = false; // reply with a spoiled CRC
    int pieces = 0; // 2 or more: reply written in this many pieces
    int pieceGapMs = 20; // pause between the pieces
    bool extraByte = false; // one byte more after the CRC
    int answerAs = 0; // nonzero: reply carries this address instead of ours
    int exceptionCode = 0; // nonzero: an exception reply with this code instead of the answer

    bool any() const
    {
        return silent || lateMs > 0 || badCrc || pieces > 1 || extraByte || answerAs != 0
            || exceptionCode != 0;
    }

    // Switches one fault on by its command-line name ("silent", "late", "badcrc", "pieces", "extra",
    // "wrongaddr", "exception", or "none" to clear all); arg is the optional number after it.
    // Returns an error text, empty on success.
    QString apply(QStringView kind, std::optional<int> arg, int ownAddress);

    static QString kindsHelp();
};
