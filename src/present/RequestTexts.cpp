#include "present/RequestTexts.h"

#include "engine/ExchangeRequest.h"
#include "engine/PollOutcome.h"
#include "present/OutcomeTexts.h"

using Purpose = ExchangeRequest::Purpose;

std::optional<RequestTexts> RequestTexts::of(const ExchangeRequest &request, const ExchangeResult &result,
                                             bool chinese)
{
    if (!request.awaitsReply() || !result.portOpen)
        return std::nullopt;
    const bool write = request.kind == ExchangeRequest::Kind::Write;
    if (result.replied) {
        const QString ok = write ? QStringLiteral("Write Data OK") : QStringLiteral("Read Data OK");
        return RequestTexts { ok, ok, {} };
    }
    if (!result.timedOut)
        return std::nullopt;
    RequestTexts texts;
    const QString who = request.purpose == Purpose::Probe
        ? QStringLiteral(" Pack ") + QString::number(request.address)
        : request.packId;
    texts.redLog = request.port + QStringLiteral(":Receive<<    ") + who
        + (write ? QStringLiteral(":Write_Data_Overtime") : QStringLiteral(":State_Query_Overtime"));
    texts.label = write ? QStringLiteral(" Write Data OverTime") : QStringLiteral("Read Data OverTime");
    switch (request.purpose) {
    case Purpose::Command:
        texts.panel = request.packId
            + (write ? QStringLiteral(" Write Data OverTime") : QStringLiteral("Read Data OverTime"));
        break;
    case Purpose::LivePoll:
    case Purpose::Record:
        texts.panel = QStringLiteral("Read Data OverTime Count ") + QString::number(request.attempt);
        break;
    case Purpose::Identity:
    case Purpose::Probe:
        texts.panel = QStringLiteral("Read Data OverTime");
        break;
    }
    // A pack of the monitoring that did answer, badly, is named by its cause.
    const PollOutcome outcome = PollOutcome::of(result);
    if ((request.purpose == Purpose::LivePoll || request.purpose == Purpose::Identity)
        && outcome.kind != PollOutcome::Kind::NoAnswer) {
        const auto cause = OutcomeTexts::outcome(outcome);
        texts.panel += QStringLiteral(": ") + (chinese ? cause.zh : cause.en);
    }
    return texts;
}
