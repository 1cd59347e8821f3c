// Server pixel formats to 0x00RRGGBB: every branch of the mapping, from raw bytes written out by
// hand for two pixels, (0x12, 0x34, 0x56) and (0xff, 0x80, 0x01) where the format can hold them.

#include <gtest/gtest.h>

#include "windowing/PixelFormat.h"

#include <vector>

namespace {

// The tests hand raw bytes and a ServerPixelFormat to convertToRgb and compare the resulting
// words, and ask isConvertible which formats may be handed over at all. A format is given as bits
// per pixel, byte order and the masks for red, green and blue. The byte above the colour comes
// from the caller and not from the pixel. Short hand-written rows cover the kinds of format, and
// longer generated rows cover the usual 32-bit layout.
constexpr auto LSB = ByteOrder::LeastSignificantFirst;
constexpr auto MSB = ByteOrder::MostSignificantFirst;

// The expected values hold the colour without its top byte, because each case is run with two
// different top bytes.
struct FormatCase {
    const char* label;
    ServerPixelFormat format;
    std::vector<std::uint8_t> bytes;
    std::uint32_t first;
    std::uint32_t second;
};

TEST(PixelFormat, ConvertsEveryKindOfTrueColourPixel)
{
    // Some unused bytes are 0x99 rather than zero, so padding that leaked into the result would
    // show. In the deep colour row the first word is 0x04834158: red is 0x048, green 0x0d0 and
    // blue 0x158, and dropping two bits from each gives 0x12, 0x34 and 0x56. In 3-3-2, 0xe3 has
    // red and blue full and green empty, hence 0xff00ff.
    const FormatCase cases[] = {
        {"32-bit xRGB, LSB first",
         {32, LSB, 0xff0000, 0xff00, 0xff},
         {0x56, 0x34, 0x12, 0x99, 0x01, 0x80, 0xff, 0x00},
         0x123456,
         0xff8001},
        {"32-bit xRGB, MSB first",
         {32, MSB, 0xff0000, 0xff00, 0xff},
         {0x99, 0x12, 0x34, 0x56, 0x00, 0xff, 0x80, 0x01},
         0x123456,
         0xff8001},
        {"32-bit xBGR",
         {32, LSB, 0xff, 0xff00, 0xff0000},
         {0x12, 0x34, 0x56, 0x00, 0xff, 0x80, 0x01, 0x00},
         0x123456,
         0xff8001},
        {"32-bit RGBx",
         {32, LSB, 0xff000000, 0xff0000, 0xff00},
         {0x00, 0x56, 0x34, 0x12, 0x00, 0x01, 0x80, 0xff},
         0x123456,
         0xff8001},
        {"24-bit packed, LSB first",
         {24, LSB, 0xff0000, 0xff00, 0xff},
         {0x56, 0x34, 0x12, 0x01, 0x80, 0xff},
         0x123456,
         0xff8001},
        {"24-bit packed, MSB first",
         {24, MSB, 0xff0000, 0xff00, 0xff},
         {0x12, 0x34, 0x56, 0xff, 0x80, 0x01},
         0x123456,
         0xff8001},
        // 5-6-5: red 0b10101 -> 173, green 0b100000 -> 130, blue 0b00001 -> 8; then all ones, all zeros.
        {"16-bit 5-6-5", {16, LSB, 0xf800, 0x07e0, 0x001f}, {0x01, 0xac, 0xff, 0xff}, 0xad8208, 0xffffff},
        // 10-10-10: the top 8 bits of each channel.
        {"30-bit deep colour",
         {32, LSB, 0x3ff00000, 0x000ffc00, 0x000003ff},
         {0x58, 0x41, 0x83, 0x04, 0x04, 0x00, 0xc8, 0x3f},
         0x123456,
         0xff8001},
        {"8-bit 3-3-2", {8, LSB, 0xe0, 0x1c, 0x03}, {0xe3, 0x1c}, 0xff00ff, 0x00ff00},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(isConvertible(c.format));
        // Running both values shows that the top byte is taken from the argument: 0x00 would
        // expose a fixed 0xff, and 0xff a fixed zero.
        for (const std::uint32_t top : {0x00u, 0xffu}) {
            // The marker value differs from the expected results, so a pixel that was never
            // written fails the comparison.
            std::uint32_t out[2] = {0xdeadbeef, 0xdeadbeef};
            convertToRgb(c.bytes.data(), c.format, out, 2, static_cast<std::uint8_t>(top));
            EXPECT_EQ(out[0], top << 24 | c.first);
            EXPECT_EQ(out[1], top << 24 | c.second);
        }
    }
}

TEST(PixelFormat, ConvertsLongRowsOfTheUsualScreenAlike)
{
    // Rows long enough for the four-at-a-time loop, with one to three pixels left over.
    for (const int count : {4, 5, 6, 7, 17}) {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint32_t> expected;
        for (int i = 0; i < count; ++i) {
            // The product wraps at 256, so i = 7 gives 259 and then 3. Up to i = 16 the largest
            // value is 225, so value + 2 still fits a byte; the expected words rely on that
            // because they do not wrap the sums, and a longer row needs it checked again.
            const auto value = static_cast<std::uint8_t>(i * 37);
            // The fourth byte is padding with a value other than the requested 0xff, so copying
            // the word unchanged would fail.
            bytes.insert(bytes.end(), {value, static_cast<std::uint8_t>(value + 1),
                                       static_cast<std::uint8_t>(value + 2), 0x5a});
            expected.push_back(0xff000000u | std::uint32_t(value + 2) << 16 | std::uint32_t(value + 1) << 8 |
                               value);
        }
        // The one extra element is a guard behind the row, which a loop that wrote whole groups of
        // four would overwrite.
        std::vector<std::uint32_t> out(static_cast<std::size_t>(count) + 1, 0xdeadbeef);
        convertToRgb(bytes.data(), {32, LSB, 0xff0000, 0xff00, 0xff}, out.data(), count, 0xff);
        EXPECT_EQ(std::vector<std::uint32_t>(out.begin(), out.begin() + count), expected)
            << count << " pixels";
        EXPECT_EQ(out.back(), 0xdeadbeef) << "nothing past the row is written";
    }
}

TEST(PixelFormat, RefusesWhatItCannotRead)
{
    // Each row breaks one rule. The 12-bit and 4-bit masks are contiguous and fit their pixels, so
    // only the pixel size can be the reason. 0xf0f0 leaves bits 8 to 11 clear between set bits,
    // and 0xff000000 needs bits 24 to 31 of a pixel that ends at bit 23.
    const struct {
        const char* label;
        ServerPixelFormat format;
    } cases[] = {
        {"a 12-bit pixel", {12, LSB, 0xf00, 0x0f0, 0x00f}},
        {"a 4-bit pixel", {4, LSB, 0x8, 0x6, 0x1}},
        {"no blue", {32, LSB, 0xff0000, 0xff00, 0}},
        {"a mask with a gap", {32, LSB, 0xff0000, 0xf0f0, 0xff}},
        {"a mask past the pixel", {24, LSB, 0xff000000, 0xff00, 0xff}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(isConvertible(c.format)) << c.label;
}

} // namespace
