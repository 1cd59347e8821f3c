#pragma once
// A 5x7 bitmap font for the decimal digits, so that a person looking at a sample movie can read
// the frame number without any font library being involved.

#include "pictures/Image.h"

#include <string>

namespace mkmovie {

constexpr int kGlyphWidthPixels = 5;
constexpr int kGlyphHeightPixels = 7;

// The size of the text at the given scale, including one blank glyph column between characters.
int textWidthPixels(const std::string& digits, int scale);
int textHeightPixels(int scale);

// Draws the digits with the top-left corner at (x, y), each font pixel as a scale x scale square.
// Characters other than digits are left blank.
void drawDigits(pictures::RgbImage& image, int x, int y, int scale, const std::string& digits,
                pictures::Rgb colour);

} // namespace mkmovie
