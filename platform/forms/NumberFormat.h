#pragma once
// Numbers as text, the way the forms toolkit prints them.

#include <cstdint>
#include <string>
#include <string_view>

// The value laid out by a digit pattern of the form "0...0[.0...0]": as many digits before the
// point as the pattern has zeros there at least (zero-padded, more when the value needs them),
// and exactly as many after it. "0000" prints 7 as "0007", 12345 as "12345" and -3 as "-0003";
// "0.00" prints 412 as "412.00".
//
// A pattern without decimals rounds the value to the nearest integer, halves to even, as every
// integer conversion of the toolkit does, so a frame number prints as the number it converts to.
// A pattern with decimals rounds the value's decimal digits (15 significant ones, as
// PlainDecimal shows them) half away from zero, as the toolkit's formatting does: 2.345 gives
// "2.35" although the nearest double lies a little below 2.345, and 0.125 gives "0.13".
// A result that rounds to zero has no minus sign. Throws RuntimeError InvalidArgument for any
// other pattern and Overflow for NaN or an infinity.
std::string FormatNumber(double value, std::string_view pattern);

// The value in plain decimal digits: at most 15 significant ones, no thousands separators, no
// trailing zeros ("412", not "412.0"), a single "0" before the point below 1 ("0.5"), "-" for
// negatives. Numbers of 16 or more integer digits, and numbers below 0.0001, take the exponent
// form with at least two exponent digits as the toolkit prints them ("1E+15", "1.5E+20",
// "1E-05"). NaN and the infinities, which the toolkit never holds, print as "NaN", "Infinity"
// and "-Infinity".
std::string PlainDecimal(double value);

std::string DecimalText(std::int64_t value);
