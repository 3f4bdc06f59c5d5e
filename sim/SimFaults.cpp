/*
 * Turns a fault's name and optional number into the switches of SimFaults. Faults add up from call
 * to call until "none" resets them all, and an empty text means success.
 */
#include "SimFaults.h"

QString SimFaults::apply(QStringView kind, std::optional<int> arg, int ownAddress)
{
    const QString k = kind.toString().toLower();
    if (k == u"none") {
        *this = SimFaults {};
    } else if (k == u"silent") {
        silent = true;
    } else if (k == u"late") {
        lateMs = arg.value_or(1000);
        if (lateMs < 0)
            return QStringLiteral("late: the delay must not be negative");
    } else if (k == u"badcrc") {
        badCrc = true;
    } else if (k == u"pieces") {
        pieces = arg.value_or(3);
        if (pieces < 2)
            return QStringLiteral("pieces: at least 2");
    } else if (k == u"extra") {
        extraByte = true;
    } else if (k == u"wrongaddr") {
        // The default is the next address within 1 to 16: pack 3 answers as 4, pack 16 as 1. It
        // never equals ownAddress, which the check below would refuse.
        answerAs = arg.value_or(ownAddress % 16 + 1);
        if (answerAs < 1 || answerAs > 247 || answerAs == ownAddress)
            return QStringLiteral("wrongaddr: another address between 1 and 247");
    } else if (k == u"exception") {
        exceptionCode = arg.value_or(4);
        if (exceptionCode < 1 || exceptionCode > 255)
            return QStringLiteral("exception: a code between 1 and 255");
    } else {
        return QStringLiteral("unknown fault kind '%1'").arg(k);
    }
    return {};
}

QString SimFaults::kindsHelp()
{
    return QStringLiteral("silent, late[:ms=1000], badcrc, pieces[:n=3], extra, wrongaddr[:address], "
                          "exception[:code=4], none");
}
