#pragma once

#include <QString>
#include <optional>

struct ExchangeRequest;
struct ExchangeResult;

// What the operator is told when a request's wait has ended, in the words of the window's status bar and
// communication log (the command-line tool's log says the same).
struct RequestTexts
{
    QString label; // LabelBar
    QString panel; // status panel 3
    QString redLog; // a red line of the communication log, or empty

    // Nothing to tell for a request that awaited no reply, whose port did not open, or whose wait was ended
    // by quitting.
    static std::optional<RequestTexts> of(const ExchangeRequest &request, const ExchangeResult &result,
                                          bool chinese);
};
