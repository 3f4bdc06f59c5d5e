/*
 * Converts raw register values to texts, dates and field names, and packs a date back into a clock
 * word. The functions hold no state and rely on the constant tables of the header, so they can be
 * called in any order. Decimals are placed by integer division, which avoids binary rounding.
 */
#include "pack/RegisterMap.h"

namespace RegisterMap {

QString scaledText(qint64 value, int decimals)
{
    if (decimals <= 0)
        return QString::number(value);
    // The digits written straight into one buffer: every figure of every poll comes through here.
    decimals = qMin(decimals, 18);
    // Filled from the end backwards, as the digits come out lowest first. With at most 18
    // decimals, no value needs more than 21 characters.
    char16_t digits[48];
    qsizetype at = std::size(digits);
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest qint64, whose magnitude no
    // qint64 can hold.
    quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    for (int i = 0; i < decimals; ++i) {
        digits[--at] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    }
    digits[--at] = u'.';
    // Runs at least once, so a value below 1 gets its leading zero: 5 with 3 decimals gives
    // "0.005".
    do {
        digits[--at] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        digits[--at] = u'-';
    return QString(reinterpret_cast<const QChar *>(digits + at), qsizetype(std::size(digits)) - at);
}

QString hexWord(quint16 value)
{
    return QString::number(value, 16).toUpper().rightJustified(4, u'0');
}

quint32 packClock(const QDateTime &time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    // 2024-05-06 07:08:09 packs to 0x614C7209. The century is dropped, and unpackClock puts 2000
    // back.
    return (quint32(d.year() % 100) & 0x3F) << 26 | (quint32(d.month()) & 0x0F) << 22
        | (quint32(d.day()) & 0x1F) << 17 | (quint32(t.hour()) & 0x1F) << 12
        | (quint32(t.minute()) & 0x3F) << 6 | (quint32(t.second()) & 0x3F);
}

std::optional<QDateTime> unpackClock(quint32 word)
{
    const QDate date(2000 + int(word >> 26), int((word >> 22) & 0x0F), int((word >> 17) & 0x1F));
    const QTime time(int((word >> 12) & 0x1F), int((word >> 6) & 0x3F), int(word & 0x3F));
    // A word of 0 ends here, because month 0 and day 0 form no date.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

QString dateTimeText(const QDateTime &time)
{
    if (time.time() == QTime(0, 0))
        return time.date().toString(QStringLiteral("yyyy-MM-dd"));
    return timestampText(time);
}

QString timestampText(const QDateTime &time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    // Four digits of year only between these; Qt's own formatting has its rules for the rest.
    if (!time.isValid() || date.year() < 1000 || date.year() > 9999)
        return time.toString(DateTimeFormat);
    char16_t text[19];
    const auto put = [&text](int at, int value, int digits) {
        // Written from the right, so short values are padded with zeros: month 5 becomes "05".
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = char16_t(u'0' + value % 10);
    };
    put(0, date.year(), 4);
    text[4] = u'-';
    put(5, date.month(), 2);
    text[7] = u'-';
    put(8, date.day(), 2);
    text[10] = u' ';
    put(11, clock.hour(), 2);
    text[13] = u':';
    put(14, clock.minute(), 2);
    text[16] = u':';
    put(17, clock.second(), 2);
    // The buffer has no terminator, so the length must be given.
    return QString(reinterpret_cast<const QChar *>(text), 19);
}

QString statusKey(int code)
{
    // Codes are compared whole, not bit by bit: 8 gives Status4, but 3 falls to Status6.
    switch (code) {
    case 0:
        return QStringLiteral("Status0");
    case 1:
        return QStringLiteral("Status1");
    case 2:
        return QStringLiteral("Status2");
    case 4:
        return QStringLiteral("Status3");
    case 8:
        return QStringLiteral("Status4");
    case 32:
        return QStringLiteral("Status5");
    default:
        return QStringLiteral("Status6");
    }
}

QString statusKeyOfWord(std::optional<qint64> statusWord)
{
    // -1 matches no case and so takes the default key.
    if (!statusWord)
        return statusKey(-1);
    // The high byte is masked off, as heaterOn reads it: 0x0104 gives code 4, Status3.
    return statusKey(int(*statusWord & 0xFF));
}

QList<QStringView> chargingLimitSelection(quint16 value)
{
    QList<QStringView> buttons { ChargingLimitModes[0].name };
    for (int bit = 0; bit < 4; ++bit) {
        // Row 0 belongs to no bit, hence the + 1. A value of 6 gives C1020, C1022, C1023.
        if (value & (1u << bit))
            buttons.append(ChargingLimitModes[std::size_t(bit) + 1].name);
    }
    return buttons;
}

std::optional<QStringView> floatChargeButton(quint16 value)
{
    for (const ModeButton &mode : FloatChargeModes) {
        if (mode.value == value)
            return mode.name;
    }
    return std::nullopt;
}

const ParameterField *parameterOfRegister(int reg)
{
    for (const ParameterField &p : ParameterTable) {
        // The pointer leads into the constant table: it stays valid and must not be freed.
        if (p.reg == reg)
            return &p;
    }
    return nullptr;
}

const ParameterField *parameterOfField(QStringView field)
{
    for (const ParameterField &p : ParameterTable) {
        if (p.field == field)
            return &p;
    }
    return nullptr;
}

QString parameterText(ParameterFormat format, quint16 raw)
{
    // Temperatures need the sign and the offset, which scaledText does not apply: raw 30 is -20.
    if (format == ParameterFormat::Temperature)
        return QString::number(rawToCelsius(raw));
    return scaledText(raw, decimals(format));
}

} // namespace RegisterMap
