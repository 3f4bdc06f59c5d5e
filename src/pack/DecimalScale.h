#pragma once

#include <QString>
#include <optional>

// Entered decimals become register units by exact decimal arithmetic on their digits, never through
// binary floating point: scale("1.003", 3) == 1003, scale("2.8009", 3) == 2800, scale("150.7", 0) == 150.
namespace DecimalScale {

// The text times 10^decimals with the remaining fraction dropped (toward zero). nullopt when the text is
// not a decimal number (optional sign, digits, optional '.' and digits; blanks around it are ignored)
// or does not fit in 64 bits.
std::optional<qint64> scale(const QString &text, int decimals);

// Whether the text is a decimal number in the sense of scale(), whatever its size.
bool isNumber(const QString &text);

// Whether the text is a whole number (optional sign and digits only).
bool isInteger(const QString &text);

// Exact order of two decimal numbers: negative, zero or positive; nullopt when either is not a number.
std::optional<int> compare(const QString &a, const QString &b);

} // namespace DecimalScale
