/*
 * Reduces the flags of an ExchangeResult to one cause and puts that cause into Chinese and English
 * words. The flags are tested in a fixed order and the first that holds wins, so a result carrying
 * several marks still has one outcome. The wording depends on kind alone, except that an exception
 * also shows its code.
 */
#include "engine/PollOutcome.h"

#include "engine/ExchangeRequest.h"
#include "link/ReplyAssembler.h"

PollOutcome PollOutcome::of(const ExchangeResult &result)
{
    if (!result.portOpen)
        return { Kind::PortUnavailable };
    if (result.replied)
        return { Kind::Replied };
    // An exception code 2 together with a dropped foreign frame gives Exception, because foreign
    // frames are looked at last.
    if (result.exceptionCode != 0)
        return { Kind::Exception, result.exceptionCode };
    if (result.corruptReply)
        return { Kind::BadCrc };
    if (result.malformedReply)
        return { Kind::Malformed };
    if (result.foreignFrames > 0)
        return { Kind::ForeignReply };
    return { Kind::NoAnswer };
}

MessagePair PollOutcome::text() const
{
    switch (kind) {
    case Kind::Replied:
        return { QStringLiteral("正常应答"), QStringLiteral("answered") };
    case Kind::NoAnswer:
        return { QStringLiteral("无应答"), QStringLiteral("no answer") };
    case Kind::BadCrc:
        return { QStringLiteral("CRC 校验错误"), QStringLiteral("bad CRC") };
    case Kind::Exception: {
        static constexpr const char16_t *names[]
            = { u"非法功能", u"非法数据地址", u"非法数据值", u"从站设备故障", u"确认", u"从站设备忙" };
        // Zero-padded to two digits: code 2 gives "02" and names[1], while 11 lies outside the
        // table and gets the numbered text instead.
        const QString code = QStringLiteral("%1").arg(exceptionCode, 2, 10, QLatin1Char('0'));
        const QString zh = exceptionCode >= 1 && exceptionCode <= 6
            ? QString::fromUtf16(names[exceptionCode - 1])
            : QStringLiteral("异常码 %1").arg(exceptionCode);
        return {
            QStringLiteral("异常应答 %1（%2）").arg(code, zh),
            QStringLiteral("exception %1 (%2)").arg(code, ReplyAssembler::exceptionText(exceptionCode))
        };
    }
    case Kind::Malformed:
        return { QStringLiteral("应答长度错误"), QStringLiteral("wrong reply length") };
    case Kind::ForeignReply:
        return { QStringLiteral("其他设备应答"), QStringLiteral("reply from another address") };
    case Kind::PortUnavailable:
        return { QStringLiteral("端口无法打开"), QStringLiteral("port cannot be opened") };
    }
    return {};
}
