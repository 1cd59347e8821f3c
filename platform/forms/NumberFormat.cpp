/*
 * Turns numbers into text, for the most part by way of decimal digit strings, so that rounding and
 * padding act on the digits a reader sees. decimalDigits yields at most 15 significant digits and
 * an exponent, fixedDigits places the decimal point, and roundFraction cuts the decimals.
 * FormatNumber takes that path for patterns with decimals but rounds the double itself for
 * patterns without; PlainDecimal starts from the same digits and switches to exponent form for
 * very large or small values.
 */
#include "NumberFormat.h"

#include "Conversions.h"
#include "RuntimeError.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kSignificantDigits = 15;

// A positive value as its significant decimal digits and the power of ten of the first one:
// 412 is {"412", 2}, 0.05 is {"5", -2}. Trailing zeros are dropped; zero is {"0", 0}.
struct DecimalDigits {
    std::string digits;
    int exponent = 0;
};

// The magnitude must be finite, since the text of an infinity has no 'e' to split at. 412 is first
// written as 4.12000000000000e+02, whose digits shrink to 412 and whose exponent is 2.
DecimalDigits decimalDigits(double magnitude)
{
    if (magnitude == 0.0)
        return {"0", 0};
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                      std::chars_format::scientific, kSignificantDigits - 1);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t exponentMark = text.find('e');
    DecimalDigits decimal;
    for (const char c : text.substr(0, exponentMark)) {
        if (c != '.')
            decimal.digits += c;
    }
    while (decimal.digits.size() > 1 && decimal.digits.back() == '0')
        decimal.digits.pop_back();
    // atoi takes the leading plus sign of "+02", which std::from_chars would refuse.
    decimal.exponent = std::atoi(std::string(text.substr(exponentMark + 1)).c_str());
    return decimal;
}

// The digits of a DecimalDigits split at the decimal point, without an exponent.
struct FixedDigits {
    std::string whole;
    std::string fraction;
};

FixedDigits fixedDigits(const DecimalDigits& decimal)
{
    const auto count = static_cast<int>(decimal.digits.size());
    // 0.05, held as "5" with exponent -2, gets one zero in front of its digit, giving "0" and
    // "05".
    if (decimal.exponent < 0)
        return {"0", std::string(static_cast<std::size_t>(-decimal.exponent - 1), '0') + decimal.digits};
    const int wholeCount = decimal.exponent + 1;
    // 1500 is held as "15" with exponent 3, so its four whole digits need two zeros appended.
    if (wholeCount >= count)
        return {decimal.digits + std::string(static_cast<std::size_t>(wholeCount - count), '0'), ""};
    const auto split = static_cast<std::size_t>(wholeCount);
    return {decimal.digits.substr(0, split), decimal.digits.substr(split)};
}

// Cuts the fraction to fractionCount digits, rounding the magnitude half away from zero.
void roundFraction(FixedDigits& fixed, std::size_t fractionCount)
{
    const bool roundUp = fixed.fraction.size() > fractionCount && fixed.fraction[fractionCount] >= '5';
    // A fraction that is too short is padded with zeros here.
    fixed.fraction.resize(fractionCount, '0');
    if (!roundUp)
        return;
    // The carry runs over whole and fraction as one string: 9.995 cut to two places is "999", the
    // nines turn to "000", and the 1 put in front gives 10.00.
    std::string all = fixed.whole + fixed.fraction;
    std::size_t pos = all.size();
    while (pos > 0 && all[pos - 1] == '9')
        all[--pos] = '0';
    if (pos == 0)
        all.insert(all.begin(), '1');
    else
        ++all[pos - 1];
    fixed.whole = all.substr(0, all.size() - fractionCount);
    fixed.fraction = all.substr(all.size() - fractionCount);
}

struct DigitPattern {
    std::size_t wholeCount = 0;
    std::size_t fractionCount = 0;
};

DigitPattern parsePattern(std::string_view pattern)
{
    const std::size_t point = pattern.find('.');
    const std::string_view whole = pattern.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? "" : pattern.substr(point + 1);
    const bool onlyZeros = whole.find_first_not_of('0') == std::string_view::npos &&
                           fraction.find_first_not_of('0') == std::string_view::npos;
    // A point must be followed by at least one zero, so "0." is refused, while ".00" passes with
    // no whole digits.
    const bool hasDigits = point == std::string_view::npos ? !whole.empty() : !fraction.empty();
    if (!onlyZeros || !hasDigits) {
        throw RuntimeError(RuntimeError::Category::InvalidArgument,
                           "\"" + std::string(pattern) + "\" is not a supported number pattern");
    }
    return {whole.size(), fraction.size()};
}

// Also true for an empty string, such as the fraction under a pattern without decimals.
bool allZeros(const std::string& digits)
{
    return digits.find_first_not_of('0') == std::string::npos;
}

std::string exponentForm(const DecimalDigits& decimal)
{
    std::string text = decimal.digits.substr(0, 1);
    if (decimal.digits.size() > 1)
        text.append(1, '.').append(decimal.digits, 1);
    text += decimal.exponent < 0 ? "E-" : "E+";
    const std::string power = std::to_string(std::abs(decimal.exponent));
    return text + (power.size() < 2 ? "0" : "") + power;
}

} // namespace

std::string FormatNumber(double value, std::string_view pattern)
{
    const DigitPattern digitPattern = parsePattern(pattern);
    if (!std::isfinite(value)) {
        throw RuntimeError(RuntimeError::Category::Overflow,
                           PlainDecimal(value) + " cannot be laid out as a number");
    }
    FixedDigits fixed;
    if (digitPattern.fractionCount == 0) {
        // The largest double has 309 whole digits, so the buffer holds every finite value.
        char buffer[400];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(RoundHalfEven(value)),
                                          std::chars_format::fixed, 0);
        fixed.whole.assign(buffer, result.ptr);
    } else {
        fixed = fixedDigits(decimalDigits(std::fabs(value)));
        roundFraction(fixed, digitPattern.fractionCount);
    }
    // The sign is settled after rounding, so -0.004 under "0.00" prints as "0.00".
    const bool negative = value < 0.0 && !(allZeros(fixed.whole) && allZeros(fixed.fraction));
    // Leading zeros go before the padding is added, so the pattern alone sets the least width: 0.5
    // prints as ".50" under ".00".
    const std::size_t firstSignificant = fixed.whole.find_first_not_of('0');
    fixed.whole.erase(0, firstSignificant == std::string::npos ? fixed.whole.size() : firstSignificant);
    if (fixed.whole.size() < digitPattern.wholeCount)
        fixed.whole.insert(0, digitPattern.wholeCount - fixed.whole.size(), '0');
    std::string text = negative ? "-" : "";
    text += fixed.whole;
    if (digitPattern.fractionCount > 0)
        text += "." + fixed.fraction;
    return text;
}

std::string PlainDecimal(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0.0 ? "-Infinity" : "Infinity";
    if (value == 0.0)
        return "0";
    const DecimalDigits decimal = decimalDigits(std::fabs(value));
    const std::string sign = value < 0.0 ? "-" : "";
    // The exponent is that of the rounded digits: 999999999999999.9 becomes "1" with exponent 15
    // and prints as "1E+15", while 0.0001, with exponent -4, stays plain.
    if (decimal.exponent >= kSignificantDigits || decimal.exponent < -4)
        return sign + exponentForm(decimal);
    const FixedDigits fixed = fixedDigits(decimal);
    return sign + fixed.whole + (fixed.fraction.empty() ? "" : "." + fixed.fraction);
}

std::string DecimalText(std::int64_t value)
{
    return std::to_string(value);
}
