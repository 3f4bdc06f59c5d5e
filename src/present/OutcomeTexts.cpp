#include "present/OutcomeTexts.h"

#include "link/ReplyAssembler.h"

#include <QStringList>

namespace OutcomeTexts {

namespace {

QString numbers(const QList<int> &values)
{
    QStringList texts;
    for (int value : values)
        texts << QString::number(value);
    return texts.join(QStringLiteral(", "));
}

} // namespace

MessagePair outcome(const PollOutcome &outcome)
{
    switch (outcome.kind) {
    case PollOutcome::Kind::Replied:
        return { QStringLiteral("正常应答"), QStringLiteral("answered") };
    case PollOutcome::Kind::NoAnswer:
        return { QStringLiteral("无应答"), QStringLiteral("no answer") };
    case PollOutcome::Kind::BadCrc:
        return { QStringLiteral("CRC 校验错误"), QStringLiteral("bad CRC") };
    case PollOutcome::Kind::Exception: {
        static constexpr const char16_t *names[]
            = { u"非法功能", u"非法数据地址", u"非法数据值", u"从站设备故障", u"确认", u"从站设备忙" };
        const QString code = QStringLiteral("%1").arg(outcome.exceptionCode, 2, 10, QLatin1Char('0'));
        const QString zh = outcome.exceptionCode >= 1 && outcome.exceptionCode <= 6
            ? QString::fromUtf16(names[outcome.exceptionCode - 1])
            : QStringLiteral("异常码 %1").arg(outcome.exceptionCode);
        return { QStringLiteral("异常应答 %1（%2）").arg(code, zh),
                 QStringLiteral("exception %1 (%2)")
                     .arg(code, ReplyAssembler::exceptionText(outcome.exceptionCode)) };
    }
    case PollOutcome::Kind::Malformed:
        return { QStringLiteral("应答长度错误"), QStringLiteral("wrong reply length") };
    case PollOutcome::Kind::ForeignReply:
        return { QStringLiteral("其他设备应答"), QStringLiteral("reply from another address") };
    case PollOutcome::Kind::PortUnavailable:
        return { QStringLiteral("端口无法打开"), QStringLiteral("port cannot be opened") };
    }
    return {};
}

MessagePair searchPort(const SearchSummary::Port &port)
{
    if (!port.portError.isEmpty())
        return { port.name + QStringLiteral("：无法打开（") + port.portError + QStringLiteral("）"),
                 port.name + QStringLiteral(": cannot be opened (") + port.portError + QStringLiteral(")") };
    QString zh = port.name + QStringLiteral("：找到 %1 个").arg(port.found.size());
    QString en = port.name + QStringLiteral(": %1 found").arg(port.found.size());
    if (!port.found.isEmpty()) {
        zh += QStringLiteral("（") + numbers(port.found) + QStringLiteral("）");
        en += QStringLiteral(" (") + numbers(port.found) + QStringLiteral(")");
    }
    if (!port.troubled.isEmpty()) {
        QStringList zhParts;
        QStringList enParts;
        for (const auto &[address, outcome] : port.troubled) {
            const MessagePair cause = OutcomeTexts::outcome(outcome);
            zhParts << QStringLiteral("%1（%2）").arg(address).arg(cause.zh);
            enParts << QStringLiteral("%1 (%2)").arg(address).arg(cause.en);
        }
        zh += QStringLiteral("，应答错误的地址 ") + zhParts.join(QStringLiteral("、"));
        en += QStringLiteral(", answered with errors at ") + enParts.join(QStringLiteral(", "));
    }
    zh += QStringLiteral("，%1 个无应答").arg(port.silent);
    en += QStringLiteral(", %1 silent").arg(port.silent);
    return { zh, en };
}

MessagePair searchShort(const SearchSummary &summary)
{
    qsizetype found = 0;
    qsizetype troubled = 0;
    int silent = 0;
    int unopened = 0;
    for (const SearchSummary::Port &entry : summary.ports) {
        found += entry.found.size();
        troubled += entry.troubled.size();
        silent += entry.silent;
        unopened += entry.portError.isEmpty() ? 0 : 1;
    }
    MessagePair line {
        QStringLiteral("找到 %1 个，%2 个应答错误，%3 个无应答").arg(found).arg(troubled).arg(silent),
        QStringLiteral("%1 found, %2 answered with errors, %3 silent").arg(found).arg(troubled).arg(silent)
    };
    if (unopened > 0) {
        line.zh += QStringLiteral("，%1 个端口无法打开").arg(unopened);
        line.en += QStringLiteral(", %1 ports not opened").arg(unopened);
    }
    return line;
}

} // namespace OutcomeTexts
