/*
 * Handles decimal numbers as text, without the rounding of floating point. scale() turns a number
 * into an integer with a fixed count of decimals, and compare() orders two numbers of whatever
 * length through the normalised parts split() makes. Surrounding blanks and one leading sign are
 * accepted, but only ASCII digits count and exponents or group separators are refused.
 */
#include "pack/DecimalScale.h"

#include <limits>

namespace {

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Sign and digits of a decimal number, leading zeros of the whole part and trailing zeros of the
// fraction removed, so that equal numbers give equal parts.
struct Parts
{
    bool negative = false;
    QString whole;
    QString fraction;
};

// "007.50" gives whole "7" and fraction "5". "5." and ".5" pass, but a text without a digit gives
// nullopt, as does one with anything left over, such as "1e5" or "1.2.3".
std::optional<Parts> split(const QString &text)
{
    const QString s = text.trimmed();
    Parts parts;
    int i = 0;
    if (i < s.size() && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+'))) {
        parts.negative = s.at(i) == QLatin1Char('-');
        ++i;
    }
    const int wholeStart = i;
    while (i < s.size() && isAsciiDigit(s.at(i)))
        ++i;
    parts.whole = s.mid(wholeStart, i - wholeStart);
    if (i < s.size() && s.at(i) == QLatin1Char('.')) {
        const int fractionStart = ++i;
        while (i < s.size() && isAsciiDigit(s.at(i)))
            ++i;
        parts.fraction = s.mid(fractionStart, i - fractionStart);
    }
    if (i != s.size() || (parts.whole.isEmpty() && parts.fraction.isEmpty()))
        return std::nullopt;
    qsizetype lead = 0;
    while (lead < parts.whole.size() && parts.whole.at(lead) == QLatin1Char('0'))
        ++lead;
    parts.whole.remove(0, lead);
    qsizetype end = parts.fraction.size();
    while (end > 0 && parts.fraction.at(end - 1) == QLatin1Char('0'))
        --end;
    parts.fraction.truncate(end);
    if (parts.whole.isEmpty() && parts.fraction.isEmpty())
        parts.negative = false; // -0 is 0
    return parts;
}

int compareMagnitude(const Parts &a, const Parts &b)
{
    // Without leading zeros the longer whole part is the larger number; parts of equal length
    // compare digit by digit as text. Fractions compare from the left, so 0.5 is above 0.45.
    if (a.whole.size() != b.whole.size())
        return a.whole.size() < b.whole.size() ? -1 : 1;
    if (const int c = a.whole.compare(b.whole))
        return c;
    // Without trailing zeros a shorter fraction that is a prefix of the other is the smaller one.
    return a.fraction.compare(b.fraction);
}

} // namespace

namespace DecimalScale {

// "12.3" with 2 decimals gives 1230. Surplus decimals are cut, not rounded, so "12.345" gives
// 1234.
std::optional<qint64> scale(const QString &text, int decimals)
{
    const QString s = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < s.size() && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+'))) {
        negative = s.at(i) == QLatin1Char('-');
        ++i;
    }
    // Up to this limit value * 10 + 9 still fits in a qint64. The margin also refuses a few
    // numbers just below the maximum.
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 10 - 9;
    qint64 value = 0;
    int digits = 0;
    for (; i < s.size() && s.at(i).isDigit() && s.at(i).unicode() < 128; ++i, ++digits) {
        if (value > limit)
            return std::nullopt;
        value = value * 10 + (s.at(i).unicode() - '0');
    }
    int fraction = 0;
    if (i < s.size() && s.at(i) == QLatin1Char('.')) {
        for (++i; i < s.size() && s.at(i).isDigit() && s.at(i).unicode() < 128; ++i, ++digits) {
            // Digits past the wanted decimals are skipped but still have to be digits, so "1.23x"
            // fails in the end.
            if (fraction < decimals) {
                if (value > limit)
                    return std::nullopt;
                value = value * 10 + (s.at(i).unicode() - '0');
                ++fraction;
            }
        }
    }
    if (i != s.size() || digits == 0)
        return std::nullopt;
    for (; fraction < decimals; ++fraction) {
        if (value > limit)
            return std::nullopt;
        value *= 10;
    }
    return negative ? -value : value;
}

bool isNumber(const QString &text)
{
    return split(text).has_value();
}

std::optional<int> compare(const QString &a, const QString &b)
{
    const auto pa = split(a);
    const auto pb = split(b);
    if (!pa || !pb)
        return std::nullopt;
    // split() clears the sign of zero, so "-0" and "0" get past this test and compare as equal.
    if (pa->negative != pb->negative)
        return pa->negative ? -1 : 1;
    const int c = compareMagnitude(*pa, *pb);
    // QString::compare() promises only the sign of its result, so it is reduced to -1, 0 or 1. For
    // two negatives it is reversed: 3 is above 2, but -3 is below -2.
    const int sign = c < 0 ? -1 : c > 0 ? 1 : 0;
    return pa->negative ? -sign : sign;
}

// Judges the spelling, not the value: "5.0" is refused, and a number too long for a qint64 passes.
bool isInteger(const QString &text)
{
    const QString s = text.trimmed();
    int i = (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) ? 1 : 0;
    if (i >= s.size())
        return false;
    for (; i < s.size(); ++i) {
        if (!s.at(i).isDigit() || s.at(i).unicode() >= 128)
            return false;
    }
    return true;
}

} // namespace DecimalScale
