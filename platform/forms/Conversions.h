#pragma once
// Conversions between text and numbers as the forms toolkit does them.
//
// Every conversion to an integer takes the nearest integer and, for a value exactly halfway,
// the even one (2.5 gives 2, 3.5 gives 4), so that a column of rounded values does not drift
// upwards. A value that does not fit the integer after rounding is a run-time error, not a wrap.
// Text is read with '.' as the decimal point whatever the user's locale is: the texts that the
// programs convert are their own settings and edit boxes, written in that form.

#include <cstdint>
#include <string_view>

// True when the text reads as a decimal number: optional spaces or tabs around it, an optional
// sign, digits with an optional decimal point and fraction (".5" and "5." count), and an optional
// exponent ("1e3", "2E-4"). Empty text, spaces alone and "&H"/"&O" literals are not numbers.
bool IsNumeric(std::string_view text);

// The number the text reads as. Throws RuntimeError TypeMismatch when !IsNumeric(text), and
// Overflow when the number is too large for a double; a number too small for one reads as 0.
double ToDouble(std::string_view text);

// The nearest integer, halves to the even neighbour. NaN and the infinities stay as they are.
double RoundHalfEven(double value);

// The nearest integer, halves to even; RuntimeError Overflow when the rounded value does not fit
// (32767.5 rounds to 32768 and fails for 16 bits) or the value is NaN.
std::int16_t ToInt16(double value);
std::int32_t ToInt32(double value);

// ToDouble followed by the rounding conversion: "  12 " gives 12, "abc" and "" fail with
// TypeMismatch.
std::int16_t ToInt16(std::string_view text);
std::int32_t ToInt32(std::string_view text);
