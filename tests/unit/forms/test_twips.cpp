// Twips and pixels.

#include "forms/Twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// The expected ratio is the 1440 twips of an inch divided by the dots per inch: 1440 / 96 = 15 and
// 1440 / 192 = 7.5. The table's quotients are exact in binary, so plain equality holds there; the
// real screen may have any resolution and is compared with a tolerance.
TEST(Twips, PerPixelFollowsTheLogicalResolution)
{
    const struct {
        double dotsPerInch;
        double twipsPerPixel;
    } cases[] = {{96, 15}, {120, 12}, {144, 10}, {72, 20}, {192, 7.5}};
    for (const auto& c : cases)
        EXPECT_EQ(twipsPerPixelAt(c.dotsPerInch), c.twipsPerPixel) << c.dotsPerInch;

    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_DOUBLE_EQ(twipsPerPixel(Axis::Horizontal), 1440.0 / screen->logicalDotsPerInchX());
    EXPECT_DOUBLE_EQ(twipsPerPixel(Axis::Vertical), 1440.0 / screen->logicalDotsPerInchY());
}

TEST(Twips, ToPixelsTakesTheNearestHalvesToEven)
{
    // Ties go to the even neighbour: 22.5 / 15 = 1.5 gives 2, 37.5 / 15 = 2.5 also gives 2, 52.5 /
    // 15 = 3.5 gives 4. The sign does not change this, as -1.5 gives -2.
    const struct {
        double twips;
        double twipsPerPixel;
        int pixels;
    } cases[] = {
        {5160, 15, 344}, {4965, 15, 331}, {5310, 15, 354}, {1845, 15, 123}, {-15, 15, -1},
        {22.5, 15, 2},   {37.5, 15, 2},   {52.5, 15, 4},   {7.4, 15, 0},    {-22.5, 15, -2},
        {5160, 12, 430}, {85, 15, 6},     {360, 15, 24},   {5000, 15, 333}, {4965, 10, 496},
    };
    for (const auto& c : cases)
        EXPECT_EQ(twipsToPixels(c.twips, c.twipsPerPixel), c.pixels) << c.twips << " at " << c.twipsPerPixel;
    EXPECT_EQ(pixelsToTwips(344, 15), 5160);
    EXPECT_EQ(pixelsToTwips(-1, 12), -12);
}

TEST(Twips, ScaleUnitsConvertOnTheScreen)
{
    // Twip lengths are built from the screen's own ratio, so these checks hold at whatever
    // resolution the test runs.
    const double perPixel = twipsPerPixel(Axis::Horizontal);
    EXPECT_EQ(toPixels(344 * perPixel, ScaleUnit::Twip, Axis::Horizontal), 344);
    EXPECT_EQ(fromPixels(344, ScaleUnit::Twip, Axis::Horizontal), 344 * perPixel);
    // Lengths in pixels stay as they are, apart from the rounding to whole pixels.
    EXPECT_EQ(toPixels(344, ScaleUnit::Pixel, Axis::Vertical), 344);
    EXPECT_EQ(toPixels(2.5, ScaleUnit::Pixel, Axis::Vertical), 2);
    EXPECT_EQ(fromPixels(331, ScaleUnit::Pixel, Axis::Vertical), 331);

    const QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(screenWidthTwips(), screen->geometry().width() * perPixel);
    EXPECT_EQ(screenHeightTwips(), screen->geometry().height() * twipsPerPixel(Axis::Vertical));
}

} // namespace
