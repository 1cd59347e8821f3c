// Conversions and number formats of the forms toolkit, as tables of cases.

#include "forms/Conversions.h"
#include "forms/NumberFormat.h"
#include "forms/RuntimeError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using Category = RuntimeError::Category;

// NaN compares unequal even to itself, so the tests below check it through std::isnan, an error
// category or the printed text, not by comparing the number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Runs the call and hands back the category of the RuntimeError it throws, so that a test can
// compare it in one line. Exceptions of other types pass through to the test framework.
template <typename Call> Category categoryThrownBy(Call call)
{
    try {
        call();
    } catch (const RuntimeError& error) {
        return error.category();
    }
    // ADD_FAILURE records the failure and lets the function go on, which a function with a return
    // value needs; FAIL() would return without one. The callers here expect other categories than
    // Cancelled, so their comparison fails as well.
    ADD_FAILURE() << "no RuntimeError was thrown";
    return Category::Cancelled;
}

// A digit on one side of the point is enough, so ".5" and "5." pass and "." does not. An exponent
// needs digits before and after the "e". Spaces and tabs may surround the number, but a leading
// newline makes it non-numeric.
TEST(IsNumeric, ReadsDecimalNumbersOnly)
{
    const struct {
        const char* text;
        bool numeric;
    } cases[] = {
        {"12", true},     {"  12 ", true},  {"\t-3\t", true}, {"-3", true},    {"+4", true},
        {".5", true},     {"5.", true},     {"1e3", true},    {"2E-4", true},  {"-1.5e+2", true},
        {"007", true},    {"", false},      {"   ", false},   {"1e", false},   {"1e+", false},
        {"--1", false},   {"+-1", false},   {"+", false},     {"-", false},    {".", false},
        {"e3", false},    {".e3", false},   {"12abc", false}, {"abc", false},  {"1 2", false},
        {"1.2.3", false}, {"1e3.5", false}, {"&H10", false},  {"&O17", false}, {"0x10", false},
        {"1,5", false},   {"inf", false},   {"nan", false},   {"\n12", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNumeric(c.text), c.numeric) << '"' << c.text << '"';
}

// The comparison is exact, so the text has to give the same double as the literal. Underflow is no
// error: "1e-400" becomes 0, while "1e400" fails with Overflow in the next test.
TEST(ToDouble, ReadsTheNumber)
{
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1e3", 1000.0},  {"-3", -3.0},    {".5", 0.5},     {"5.", 5.0},  {"  12 ", 12.0},
        {"2E-4", 0.0002}, {"+4.25", 4.25}, {"1e-400", 0.0}, {"0.1", 0.1}, {"-1.5e+2", -150.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToDouble(c.text), c.value) << '"' << c.text << '"';
}

TEST(ToDouble, NamesTheTextThatIsNoNumber)
{
    try {
        ToDouble("abc");
        FAIL() << "no RuntimeError was thrown";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.category(), Category::TypeMismatch);
        EXPECT_STREQ(error.what(), "\"abc\" is not a number");
        // withContext leaves the category alone and puts its words after the message with a space
        // between, which lets a caller say what the number was meant for.
        const RuntimeError withContext = error.withContext("of seconds");
        EXPECT_EQ(withContext.category(), Category::TypeMismatch);
        EXPECT_STREQ(withContext.what(), "\"abc\" is not a number of seconds");
    }
    EXPECT_EQ(categoryThrownBy([] { ToDouble("1e400"); }), Category::Overflow);
    EXPECT_EQ(categoryThrownBy([] { ToDouble("-1e400"); }), Category::Overflow);
}

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, while 2.5000001 is past the
// half and gives 3. Since -0.0 equals 0.0, the row for -0.5 does not check the sign of the zero.
TEST(RoundHalfEven, TakesTheEvenNeighbourOnlyForExactHalves)
{
    const struct {
        double value;
        double rounded;
    } cases[] = {
        {2.5, 2.0},
        {3.5, 4.0},
        {-0.5, 0.0},
        {-2.5, -2.0},
        {0.5, 0.0},
        {1.5, 2.0},
        {-1.5, -2.0},
        {2.4999, 2.0},
        {2.5000001, 3.0},
        {-2.6, -3.0},
        {7.0, 7.0},
        {-0.4, 0.0},
        // Just below one half: adding 0.5 and taking the floor would give 1.
        {0.49999999999999994, 0.0},
        // Beyond 2^52 every double is whole; adding 0.5 would round to a neighbour.
        {4503599627370497.0, 4503599627370497.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
    EXPECT_TRUE(std::isnan(RoundHalfEven(kNaN)));
    EXPECT_EQ(RoundHalfEven(-kInfinity), -kInfinity);
}

// Rounding comes before the range check. 32767.4 rounds to 32767 and fits, and -32768.5 lies
// between -32769 and -32768 and takes the even -32768, the lowest 16-bit value.
TEST(ToInteger, RoundsHalvesToEvenWithinRange)
{
    const struct {
        double value;
        std::int16_t rounded;
    } cases16[] = {
        {2.5, 2},           {3.5, 4},           {-0.5, 0},
        {-2.5, -2},         {32767.4, 32767},   {32766.5, 32766},
        {-32768.5, -32768}, {-32767.5, -32768}, {0.49999999999999994, 0},
    };
    for (const auto& c : cases16)
        EXPECT_EQ(ToInt16(c.value), c.rounded) << c.value;
    // The lowest 32-bit value is written as a subtraction because the literal 2147483648 does not
    // fit a 32-bit int before the minus sign is applied.
    const struct {
        double value;
        std::int32_t rounded;
    } cases32[] = {
        {32767.5, 32768},
        {65536.5, 65536},
        {2147483647.4, 2147483647},
        {-2147483648.5, -2147483647 - 1},
    };
    for (const auto& c : cases32)
        EXPECT_EQ(ToInt32(c.value), c.rounded) << c.value;
}

TEST(ToInteger, FailsWithOverflowOutsideTheRange)
{
    for (const double value : {32767.5, 32768.0, -32768.6, -40000.0, 1e300, kNaN, kInfinity})
        EXPECT_EQ(categoryThrownBy([value] { ToInt16(value); }), Category::Overflow) << value;
    for (const double value : {2147483647.5, -2147483649.0, kNaN, -kInfinity})
        EXPECT_EQ(categoryThrownBy([value] { ToInt32(value); }), Category::Overflow) << value;
    // The loop above has already required 32767.5 to throw, so this block looks at the message,
    // which must show the value before rounding.
    try {
        ToInt16(32767.5);
    } catch (const RuntimeError& error) {
        EXPECT_STREQ(error.what(), "32767.5 is out of the 16-bit integer range");
    }
}

// Text goes through the number syntax first and the range second: "1e" is a TypeMismatch, while
// "32767.5" is a valid number that rounds to 32768 and overflows.
TEST(ToInteger, ReadsText)
{
    EXPECT_EQ(ToInt16("  12 "), 12);
    EXPECT_EQ(ToInt16("2.5"), 2);
    EXPECT_EQ(ToInt16("-3"), -3);
    EXPECT_EQ(ToInt32("40000"), 40000);
    EXPECT_EQ(ToInt32(std::string(" 1e3")), 1000);
    const struct {
        const char* text;
        Category category;
    } failures[] = {
        {"abc", Category::TypeMismatch}, {"", Category::TypeMismatch},    {"1e", Category::TypeMismatch},
        {"40000", Category::Overflow},   {"32767.5", Category::Overflow},
    };
    for (const auto& f : failures)
        EXPECT_EQ(categoryThrownBy([&f] { ToInt16(f.text); }), f.category) << '"' << f.text << '"';
}

// Without decimals a half goes to the even digit, so 2.5 gives "0002". With decimals it goes away
// from zero on the decimal digits: 1.005 gives "1.01" although its double lies slightly below. The
// zeros before the point set a minimum width, so 12345 in "0000" stays whole. A value that rounds
// to zero loses its minus sign.
TEST(FormatNumber, LaysOutDigitPatterns)
{
    const struct {
        double value;
        const char* pattern;
        const char* text;
    } cases[] = {
        {7, "0000", "0007"},           {12345, "0000", "12345"},
        {-3, "0000", "-0003"},         {0, "0000", "0000"},
        {2.5, "0000", "0002"},         {3.5, "0000", "0004"},
        {-0.4, "0000", "0000"},        {1e20, "0", "100000000000000000000"},
        {412, "0.00", "412.00"},       {0.5, "0.00", "0.50"},
        {2.345, "0.00", "2.35"},       {-2.345, "0.00", "-2.35"},
        {0.125, "0.00", "0.13"},       {1.005, "0.00", "1.01"},
        {9.995, "0.00", "10.00"},      {-0.001, "0.00", "0.00"},
        {0.00005, "0.0000", "0.0001"}, {3.14159, "00.000", "03.142"},
        {0.5, ".00", ".50"},           {12.5, ".0", "12.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatNumber(c.value, c.pattern), c.text) << c.value << " in " << c.pattern;
}

// The patterns are tried with 1.0, a value that formats normally, so the error can come from the
// pattern alone. A point needs at least one zero after it, which rules out "0." and ".".
TEST(FormatNumber, RejectsOtherPatternsAndNonFiniteValues)
{
    for (const char* pattern : {"", ".", "0.", "#,##0", "0.0a", "00x", "0.0.0", "#"})
        EXPECT_EQ(categoryThrownBy([pattern] { FormatNumber(1.0, pattern); }), Category::InvalidArgument)
            << '"' << pattern << '"';
    EXPECT_EQ(categoryThrownBy([] { FormatNumber(kNaN, "0.00"); }), Category::Overflow);
    EXPECT_EQ(categoryThrownBy([] { FormatNumber(kInfinity, "0000"); }), Category::Overflow);
}

// Fifteen digits hide binary noise: 0.1 + 0.2 prints as "0.3". Exponent form starts at 1e15 and
// below 0.0001, with at least two exponent digits, and negative zero loses its sign.
TEST(PlainDecimal, PrintsFifteenSignificantDigitsWithoutDecoration)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {std::fabs(-512.0 / 1024), "0.5"},
        {-512.0 / 1024, "-0.5"},
        {std::fabs(-513.0 / 1024), "0.5009765625"},
        {-513.0 / 1024, "-0.5009765625"},
        {412, "412"},
        {1234.5, "1234.5"},
        {100, "100"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {0.1 + 0.2, "0.3"},
        {0, "0"},
        {-0.0, "0"},
        {999999999999999, "999999999999999"},
        {1e15, "1E+15"},
        {1e16, "1E+16"},
        {123456789012345678.0, "1.23456789012346E+17"},
        {1e100, "1E+100"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {-1.5e-7, "-1.5E-07"},
        {kNaN, "NaN"},
        {-kInfinity, "-Infinity"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlainDecimal(c.value), c.text) << c.text;
}

// The minimum has no positive counterpart in 64 bits, so code that negates the value before
// printing its digits would overflow on it.
TEST(DecimalText, PrintsTheWholeRange)
{
    EXPECT_EQ(DecimalText(0), "0");
    EXPECT_EQ(DecimalText(-5), "-5");
    EXPECT_EQ(DecimalText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(DecimalText(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
}

} // namespace
