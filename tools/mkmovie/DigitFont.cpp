/*
 * Draws decimal digits by painting each set bit of a small glyph table as a filled square. The
 * measuring functions use the same cell size as drawDigits, so a caller can work out a position
 * before drawing.
 */
#include "DigitFont.h"

#include <array>
#include <cstdint>

namespace mkmovie {

namespace {

// One byte per glyph row, the glyph's leftmost pixel in bit 4.
constexpr std::array<std::array<uint8_t, kGlyphHeightPixels>, 10> kDigitGlyphs = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}, // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, // 9
}};

void drawGlyph(pictures::RgbImage& image, int x, int y, int scale, int digit, pictures::Rgb colour)
{
    // The index is not checked here; drawDigits passes only values from 0 to 9.
    const auto& glyph = kDigitGlyphs[static_cast<size_t>(digit)];
    for (int row = 0; row < kGlyphHeightPixels; ++row)
        for (int column = 0; column < kGlyphWidthPixels; ++column)
            if (glyph[static_cast<size_t>(row)] & (0x10 >> column))
                image.fillRect(x + column * scale, y + row * scale, scale, scale, colour);
}

} // namespace

int textWidthPixels(const std::string& digits, int scale)
{
    // The formula below would give a negative width for no characters.
    if (digits.empty())
        return 0;
    const int characters = static_cast<int>(digits.size());
    // The last character has no gap after it: two characters at scale 3 take (2 * 6 - 1) * 3 = 33
    // pixels.
    return (characters * (kGlyphWidthPixels + 1) - 1) * scale;
}

int textHeightPixels(int scale)
{
    return kGlyphHeightPixels * scale;
}

void drawDigits(pictures::RgbImage& image, int x, int y, int scale, const std::string& digits,
                pictures::Rgb colour)
{
    for (const char c : digits) {
        if (c >= '0' && c <= '9')
            drawGlyph(image, x, y, scale, c - '0', colour);
        // Characters that are not drawn advance too, which keeps the result as wide as
        // textWidthPixels says.
        x += (kGlyphWidthPixels + 1) * scale;
    }
}

} // namespace mkmovie
