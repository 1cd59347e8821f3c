// The forms runtime's conversions between text and numbers, held to what Conversions.h and
// NumberFormat.h promise. A RuntimeError of the category the header names is the expected end of
// a bad input; any other exception, a wrong category or a wrong number is a finding.
//
// The input up to its first newline is a number's text, the rest a digit pattern ("0.00" when
// there is no newline); its first eight bytes are also taken as a double, which reaches the NaNs,
// infinities and subnormal numbers that no text reads as.

#include "forms/Conversions.h"
#include "forms/NumberFormat.h"
#include "forms/RuntimeError.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace {

using Category = RuntimeError::Category;

// Above this a number's 15 significant digits may round past the largest double.
constexpr double kTopOfFifteenDigits = 1.797693134862e308;

// Aborts instead of throwing, so no handler for RuntimeError around a check can take a broken
// promise for an expected failure.
void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz_conversions: %s\n", what);
        std::abort();
    }
}

// Runs the conversion; true when it succeeded, false when it failed with the expected category.
bool succeeds(const std::function<void()>& conversion, Category expected, const char* what)
{
    // Exceptions other than RuntimeError pass through uncaught, and a wrong category aborts in the
    // handler, so a false result means exactly the expected failure.
    try {
        conversion();
        return true;
    } catch (const RuntimeError& error) {
        require(error.category() == expected, what);
        return false;
    }
}

void checkRounding(double value)
{
    const double rounded = RoundHalfEven(value);
    // A NaN is unequal even to itself, hence isnan for it and plain equality for the infinities.
    // The early return matters: infinity minus infinity is NaN, which would fail the distance
    // check.
    if (!std::isfinite(value)) {
        require(std::isnan(value) ? std::isnan(rounded) : rounded == value,
                "RoundHalfEven changed a non-finite value");
        return;
    }
    const double distance = std::fabs(rounded - value);
    require(rounded == std::trunc(rounded) && distance <= 0.5, "RoundHalfEven is not the nearest integer");
    // At a distance of exactly a half both neighbours are equally near and the even one must win:
    // 2.5 has to give 2, since 3 leaves a remainder of 1.
    require(distance < 0.5 || std::fmod(rounded, 2.0) == 0.0, "RoundHalfEven took the odd one of two");
}

template <typename Integer> void checkInteger(double value, Integer (*convert)(double), const char* what)
{
    const double rounded = RoundHalfEven(value);
    // The range is tested on the rounded number, not the value: for 16 bits -32768.5 rounds to
    // -32768 and fits, while 32767.5 rounds to 32768 and does not. A NaN fails both comparisons,
    // so Overflow is expected for it too.
    const bool fits =
        rounded >= std::numeric_limits<Integer>::min() && rounded <= std::numeric_limits<Integer>::max();
    Integer converted = 0;
    const bool ok = succeeds([&] { converted = convert(value); }, Category::Overflow, what);
    require(ok == fits && (!ok || converted == rounded), what);
}

// The number a text the runtime printed reads back as; false when it reads as too large.
bool readBack(const std::string& text, double& value)
{
    // The text must count as numeric even when its number is too large; on that failure the
    // caller's value stays as it was.
    require(IsNumeric(text), "printed a text that does not read as a number");
    return succeeds([&] { value = ToDouble(text); }, Category::Overflow,
                    "a printed number failed to read back");
}

void checkPlainDecimal(double value)
{
    const std::string text = PlainDecimal(value);
    if (!std::isfinite(value)) {
        // NaN is asked about first, because it is not below zero and would otherwise be expected
        // to print as "Infinity".
        require(text == (std::isnan(value) ? "NaN"
                         : value < 0       ? "-Infinity"
                                           : "Infinity"),
                "a non-finite value's name");
        return;
    }
    double back = 0;
    if (!readBack(text, back)) {
        // The largest double, 1.7976931348623157e308, becomes 1.79769313486232e308 at 15 digits,
        // which is beyond the range. Only values this near the top may fail to read back.
        require(std::fabs(value) > kTopOfFifteenDigits, "PlainDecimal printed too large a number");
        return;
    }
    // Rounding to 15 significant digits moves a number by at most 5e-15 of itself, so 1e-14 leaves
    // some room. For the smallest subnormal numbers that product underflows to zero, and the added
    // term still allows one step.
    const double tolerance = std::fabs(value) * 1e-14 + std::numeric_limits<double>::denorm_min();
    require(std::fabs(back - value) <= tolerance, "PlainDecimal does not read back as the value");
}

// What a digit pattern asks for: at least wholeCount digits before the point and exactly
// fractionCount after it. The counts are filled in for an invalid pattern too, but mean something
// only when valid is set.
struct Pattern {
    bool valid = false;
    std::size_t wholeCount = 0;
    std::size_t fractionCount = 0;
};

Pattern patternOf(std::string_view text)
{
    const std::size_t point = text.find('.');
    Pattern pattern;
    pattern.wholeCount = text.substr(0, point).size();
    pattern.fractionCount = point == std::string_view::npos ? 0 : text.size() - point - 1;
    const bool zerosOnly =
        text.find_first_not_of("0.") == std::string_view::npos &&
        (point == std::string_view::npos || text.find('.', point + 1) == std::string_view::npos);
    // "0", "0.00" and ".00" are valid; an empty pattern, "0." with nothing after its point,
    // "0.0.0" and anything with another character are not.
    pattern.valid =
        zerosOnly && (point == std::string_view::npos ? !text.empty() : pattern.fractionCount > 0);
    return pattern;
}

void checkLayout(const std::string& text, const Pattern& pattern)
{
    const std::size_t sign = text.starts_with('-') ? 1 : 0;
    const std::size_t point = text.find('.');
    // The minus sign is not a digit and is left out of the count: "-12.50" has two whole digits
    // and two decimals, which suits "0.00".
    const std::size_t whole = (point == std::string::npos ? text.size() : point) - sign;
    const std::size_t fraction = point == std::string::npos ? 0 : text.size() - point - 1;
    require(whole >= pattern.wholeCount && fraction == pattern.fractionCount,
            "FormatNumber broke its pattern");
}

void checkFormat(double value, std::string_view patternText)
{
    const Pattern pattern = patternOf(patternText);
    std::string text;
    try {
        text = FormatNumber(value, patternText);
    } catch (const RuntimeError& error) {
        // A bad pattern outranks a bad value: NaN with an invalid pattern must give
        // InvalidArgument. With a valid pattern only a non-finite value may fail.
        const Category expected = pattern.valid ? Category::Overflow : Category::InvalidArgument;
        require(error.category() == expected && (!pattern.valid || !std::isfinite(value)),
                "FormatNumber failed wrongly");
        return;
    }
    require(pattern.valid && std::isfinite(value), "FormatNumber took a pattern or value it should refuse");
    checkLayout(text, pattern);
    double back = 0;
    if (!readBack(text, back)) {
        require(std::fabs(value) > kTopOfFifteenDigits, "FormatNumber printed too large a number");
        return;
    }
    // Negative zero equals zero, so "-0.00" is caught here: -0.001 under "0.00" has to print
    // without its sign.
    require(!text.starts_with('-') || back != 0, "a minus sign before zero");
    if (pattern.fractionCount == 0) {
        require(back == RoundHalfEven(value), "FormatNumber without decimals is not the rounded value");
        return;
    }
    const double step = std::pow(10.0, -static_cast<double>(pattern.fractionCount));
    // Two decimals make a step of 0.01 and allow an error of 0.005, plus a little for
    // floating-point noise. Either neighbour of a tie passes, so 2.345 may print as 2.34 or 2.35.
    const double tolerance = std::fabs(value) * 1e-14 + 0.5 * step * (1 + 1e-9);
    require(std::fabs(back - value) <= tolerance, "FormatNumber is not the value rounded to its decimals");
}

void checkNumber(double value, std::string_view pattern)
{
    checkRounding(value);
    // The parameter type Integer (*)(double) picks the overload that takes a number; ToInt32 also
    // takes text.
    checkInteger<std::int16_t>(value, &ToInt16, "ToInt16 of a number");
    checkInteger<std::int32_t>(value, &ToInt32, "ToInt32 of a number");
    checkPlainDecimal(value);
    checkFormat(value, pattern);
}

void checkText(std::string_view text, std::string_view pattern)
{
    // IsNumeric decides which failure is right: Overflow for a numeric text, TypeMismatch for any
    // other.
    const bool numeric = IsNumeric(text);
    double value = 0;
    try {
        value = ToDouble(text);
    } catch (const RuntimeError& error) {
        require(error.category() == (numeric ? Category::Overflow : Category::TypeMismatch),
                "ToDouble failed wrongly");
        return;
    }
    require(numeric && std::isfinite(value), "ToDouble read a text that is not a number");
    std::int32_t converted = 0;
    if (succeeds([&] { converted = ToInt32(text); }, Category::Overflow, "ToInt32 of a text failed wrongly"))
        require(converted == RoundHalfEven(value), "ToInt32 of a text is not its rounded number");
    checkNumber(value, pattern);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view text = input.substr(0, newline);
    // A newline at the very end leaves an empty pattern, which FormatNumber must refuse.
    const std::string_view pattern = newline == std::string_view::npos ? "0.00" : input.substr(newline + 1);
    checkText(text, pattern);
    if (size >= sizeof(double)) {
        double raw = 0;
        // Copied bytewise because the input need not be aligned for a double.
        std::memcpy(&raw, data, sizeof raw);
        checkNumber(raw, pattern);
        std::int64_t whole = 0;
        std::memcpy(&whole, data, sizeof whole);
        // Beyond 2^53 not every integer has a double, so both sides round: 9007199254740993 must
        // read back as 9007199254740992.
        require(ToDouble(DecimalText(whole)) == static_cast<double>(whole), "DecimalText does not read back");
    }
    return 0;
}
