#include "Conversions.h"

#include "NumberFormat.h"
#include "RuntimeError.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Skips a run of digits starting at pos and tells how many there were.
std::size_t skipDigits(std::string_view text, std::size_t& pos)
{
    const std::size_t start = pos;
    while (pos < text.size() && isDigit(text[pos]))
        ++pos;
    return pos - start;
}

std::string quoted(std::string_view text)
{
    std::string result(1, '"');
    return result.append(text).append(1, '"');
}

// strtod follows LC_NUMERIC, which a Qt application sets from the environment; the programs'
// texts always use '.', so they are read in the "C" locale.
locale_t classicLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

template <typename Integer> Integer toInteger(double value, const char* rangeName)
{
    const double rounded = RoundHalfEven(value);
    // The bounds are exact in a double for both widths, and NaN fails both comparisons.
    constexpr double lowest = static_cast<double>(std::numeric_limits<Integer>::min());
    constexpr double highest = static_cast<double>(std::numeric_limits<Integer>::max());
    if (!(rounded >= lowest && rounded <= highest)) {
        throw RuntimeError(RuntimeError::Category::Overflow,
                           PlainDecimal(value) + " is out of the " + rangeName + " integer range");
    }
    return static_cast<Integer>(rounded);
}

} // namespace

bool IsNumeric(std::string_view text)
{
    const std::string_view number = trimBlanks(text);
    std::size_t pos = 0;
    if (pos < number.size() && (number[pos] == '+' || number[pos] == '-'))
        ++pos;
    std::size_t mantissaDigits = skipDigits(number, pos);
    if (pos < number.size() && number[pos] == '.') {
        ++pos;
        mantissaDigits += skipDigits(number, pos);
    }
    if (mantissaDigits == 0)
        return false;
    if (pos < number.size() && (number[pos] == 'e' || number[pos] == 'E')) {
        ++pos;
        if (pos < number.size() && (number[pos] == '+' || number[pos] == '-'))
            ++pos;
        if (skipDigits(number, pos) == 0)
            return false;
    }
    return pos == number.size();
}

double ToDouble(std::string_view text)
{
    if (!IsNumeric(text))
        throw RuntimeError(RuntimeError::Category::TypeMismatch, quoted(text) + " is not a number");
    const std::string number(trimBlanks(text));
    errno = 0;
    const double value = strtod_l(number.c_str(), nullptr, classicLocale());
    if (errno == ERANGE && std::isinf(value)) {
        throw RuntimeError(RuntimeError::Category::Overflow,
                           quoted(text) + " is out of the floating-point range");
    }
    return value;
}

double RoundHalfEven(double value)
{
    if (!std::isfinite(value))
        return value;
    // Taking the whole part away is exact for every double, so a halfway value is seen as such.
    if (std::fabs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return std::round(value);
}

std::int16_t ToInt16(double value)
{
    return toInteger<std::int16_t>(value, "16-bit");
}

std::int32_t ToInt32(double value)
{
    return toInteger<std::int32_t>(value, "32-bit");
}

std::int16_t ToInt16(std::string_view text)
{
    return ToInt16(ToDouble(text));
}

std::int32_t ToInt32(std::string_view text)
{
    return ToInt32(ToDouble(text));
}
