// The box filter on small hand-made pictures whose averages are worked out by hand.

#include <gtest/gtest.h>

#include "windowing/BoxScaler.h"

#include <vector>

namespace {

constexpr std::uint32_t kUntouched = 0xff5a1e7d;

struct Output {
    std::vector<std::uint32_t> pixels;
    int width;
    std::uint32_t at(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * width + x] & 0xffffff;
    }
};

Output scale(const std::vector<std::uint32_t>& rgb, int sourceWidth, int sourceHeight, int width, int height)
{
    Output out{std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, kUntouched), width};
    const SourceArea source{sourceWidth, sourceHeight, {0, 0, sourceWidth, sourceHeight}, rgb.data()};
    stretchInto(source, {out.pixels.data(), width, height, width * 4, PixelLayout::Xrgb32},
                {0, 0, width, height});
    return out;
}

TEST(BoxScaler, ThreeToTwoWeighsTheMiddlePixelHalf)
{
    // Each destination pixel covers one and a half source pixels: (2a + b) / 3 and (b + 2c) / 3.
    const Output out = scale({0x000000, 0x0000ff, 0x030303}, 3, 1, 2, 1);
    EXPECT_EQ(out.at(0, 0), 0x000055u); // 255 / 3 = 85
    EXPECT_EQ(out.at(1, 0), 0x020257u); // (2*3 + 0) / 3 = 2; (255 + 6) / 3 = 87
}

TEST(BoxScaler, RoundsAveragesToNearest)
{
    const Output half = scale({0x000001, 0x000002}, 2, 1, 1, 1);
    EXPECT_EQ(half.at(0, 0), 0x000002u) << "1.5 rounds up";
    const Output third = scale({0x000001, 0x000000, 0x000000}, 3, 1, 1, 1);
    EXPECT_EQ(third.at(0, 0), 0x000000u) << "a third rounds down";
}

TEST(BoxScaler, EnlargesByRepeatingAndWeighingWhereExtentsDoNotDivide)
{
    const Output triple = scale({0x102030, 0x405060}, 2, 1, 6, 1);
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(triple.at(x, 0), x < 3 ? 0x102030u : 0x405060u) << x;
    // Two into three: the middle pixel straddles both sources half and half.
    const Output uneven = scale({0x000000, 0x0000c8}, 2, 1, 3, 1);
    EXPECT_EQ(uneven.at(0, 0), 0x000000u);
    EXPECT_EQ(uneven.at(1, 0), 0x000064u);
    EXPECT_EQ(uneven.at(2, 0), 0x0000c8u);
}

TEST(BoxScaler, AveragesRowsAndColumnsTogether)
{
    // A 2x2 block of red, green, blue and white into one pixel: (255*2 + 2) / 4 = 128 a channel.
    const Output out = scale({0xff0000, 0x00ff00, 0x0000ff, 0xffffff}, 2, 2, 1, 1);
    EXPECT_EQ(out.at(0, 0), 0x808080u);
}

TEST(BoxScaler, WhatIsNotKnownIsBlack)
{
    // A 4x1 source of which only the middle two pixels are known.
    const std::vector<std::uint32_t> known{0x0000ff, 0x00ff00};
    const SourceArea source{4, 1, {1, 0, 2, 1}, known.data()};
    std::vector<std::uint32_t> same(4, kUntouched);
    stretchInto(source, {same.data(), 4, 1, 16, PixelLayout::Xrgb32}, {0, 0, 4, 1});
    EXPECT_EQ(same, (std::vector<std::uint32_t>{0xff000000, 0xff0000ff, 0xff00ff00, 0xff000000}));
    std::vector<std::uint32_t> halved(2, kUntouched);
    stretchInto(source, {halved.data(), 2, 1, 8, PixelLayout::Xrgb32}, {0, 0, 2, 1});
    EXPECT_EQ(halved, (std::vector<std::uint32_t>{0xff000080, 0xff008000}));
}

TEST(BoxScaler, WritesTwentyFourBitPixelsBlueFirst)
{
    const std::vector<std::uint32_t> rgb{0x123456, 0xabcdef};
    const SourceArea source{2, 1, {0, 0, 2, 1}, rgb.data()};
    std::vector<std::uint8_t> bytes(8, 0x77);
    stretchInto(source, {bytes.data(), 2, 1, 8, PixelLayout::Bgr24}, {0, 0, 2, 1});
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x56, 0x34, 0x12, 0xef, 0xcd, 0xab, 0x77, 0x77}));
}

TEST(BoxScaler, ScaledCopyStaysInsideTheBuffer)
{
    // A destination rectangle hanging over every edge of a 3x2 buffer, halving a 10x6 source.
    std::vector<std::uint32_t> rgb(60);
    for (int i = 0; i < 60; ++i)
        rgb[static_cast<std::size_t>(i)] =
            static_cast<std::uint32_t>(i % 10 * 20) << 16 | static_cast<std::uint32_t>(i / 10 * 40);
    const SourceArea source{10, 6, {0, 0, 10, 6}, rgb.data()};
    std::vector<std::uint32_t> out(6, kUntouched);
    stretchInto(source, {out.data(), 3, 2, 12, PixelLayout::Xrgb32}, {-1, -1, 5, 3});
    // Buffer (0, 0) is rectangle (1, 1): source columns 2-3 and rows 2-3.
    EXPECT_EQ(out[0] & 0xffffff, static_cast<std::uint32_t>(50) << 16 | 100);
    EXPECT_EQ(out[5] & 0xffffff, static_cast<std::uint32_t>(130) << 16 | 180);
}

} // namespace
