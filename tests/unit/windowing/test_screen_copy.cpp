// Copying what the screen shows in a window's area through the window's drawing context.

#include <gtest/gtest.h>

#include "CopyHelpers.h"
#include "TestDisplay.h"
#include "windowing/DeviceContext.h"

#include <array>

namespace {

// The tests paint windows with known pixels, copy an area through a drawing context with
// StretchBlt, directly or by way of copyWindow, and compare the buffer pixel by pixel. The picture
// windows show gradientAt in window coordinates, so a wrong offset or scale shows up as a wrong
// colour. A context is taken with GetDC, used, and given back with ReleaseDC for the same window.
// Failed copies must leave the buffer as it was, which is checked by the marker it was filled
// with.
constexpr std::uint32_t kOrange = 0xff8000;

class XScreenCopy : public ::testing::Test {
protected:
    TestWindows m_windows;
};

// Averages red, green and blue separately, so no carry runs from one channel into the next, and
// rounds halves up: 10, 10, 11 and 11 sum to 42, and (42 + 2) / 4 gives 11. The list must not be
// empty, because its size is the divisor.
std::uint32_t averageOf(std::initializer_list<std::uint32_t> pixels)
{
    std::uint32_t result = 0;
    for (const int shift : {16, 8, 0}) {
        std::uint32_t sum = 0;
        for (const std::uint32_t pixel : pixels)
            sum += pixel >> shift & 0xff;
        const auto count = static_cast<std::uint32_t>(pixels.size());
        result |= ((sum + count / 2) / count) << shift;
    }
    return result;
}

TEST_F(XScreenCopy, CopiesEveryPixelOneToOneInEitherLayout)
{
    const Window window = m_windows.picture(37, 21, 200, 150, gradientAt);
    // Rows of whole 32-bit pixels are read straight into the buffer, odd rows through a copy.
    const struct {
        PixelLayout layout;
        // With four bytes a pixel, 8 bytes of padding make a stride of 808, a whole number of
        // pixels, while 5 make 805, which is not. The 24-bit rows take 605 bytes.
        int padBytes;
    } cases[] = {{PixelLayout::Xrgb32, 8}, {PixelLayout::Xrgb32, 5}, {PixelLayout::Bgr24, 5}};
    for (const auto& [layout, kPadBytes] : cases) {
        SCOPED_TRACE(kPadBytes);
        const int pixelBytes = layout == PixelLayout::Xrgb32 ? 4 : 3;
        const int stride = 200 * pixelBytes + kPadBytes;
        // The fill value lets the padding check at the end of each row notice a write past the
        // last pixel.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * 150, 0xab);
        const PixelBuffer buffer{bytes.data(), 200, 150, stride, layout};
        HDC context = GetDC(handleOf(window));
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(StretchBlt(buffer, 0, 0, 200, 150, context, 0, 0, 200, 150, SRCCOPY));
        ReleaseDC(handleOf(window), context);
        for (int y = 0; y < 150; ++y) {
            const std::uint8_t* row = bytes.data() + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < 200; ++x) {
                const std::uint8_t* at = row + x * pixelBytes;
                // Both layouts keep blue at the lowest address, then green, then red, so the same
                // expression reads either one.
                const std::uint32_t rgb = at[2] << 16 | at[1] << 8 | at[0];
                ASSERT_EQ(rgb, gradientAt(x, y)) << "at " << x << "," << y;
                if (layout == PixelLayout::Xrgb32) {
                    // The fourth byte is asserted apart from the colour: it must come out as 0xff.
                    ASSERT_EQ(at[3], 0xff);
                }
            }
            for (int pad = 0; pad < kPadBytes; ++pad)
                ASSERT_EQ(row[200 * pixelBytes + pad], 0xab) << "the row's padding is not written";
        }
    }
}

TEST_F(XScreenCopy, CopiesTheWindowThatLiesOnTop)
{
    const Window window = m_windows.picture(50, 50, 200, 150, gradientAt);
    // Created second, this window lies above the first, and its colour is expected in the copy
    // because the copy takes what the screen shows and not the window's own content.
    m_windows.solid(120, 90, 60, 40, kOrange);
    TestBuffer copy(200, 150);
    ASSERT_TRUE(copyWindow(handleOf(window), copy, 0, 0, 200, 150));
    for (int y = 0; y < 150; ++y) {
        for (int x = 0; x < 200; ++x) {
            // These are the orange window's edges relative to the copied one: 120 - 50 = 70 and 90
            // - 50 = 40, plus its size of 60 by 40.
            const bool covered = x >= 70 && x < 130 && y >= 40 && y < 80;
            ASSERT_EQ(copy.rgbAt(x, y), covered ? kOrange : gradientAt(x, y)) << "at " << x << "," << y;
        }
    }
}

TEST_F(XScreenCopy, HalvingAveragesEachTwoByTwoBlock)
{
    const Window window = m_windows.picture(10, 10, 200, 150, gradientAt);
    TestBuffer copy(100, 75);
    ASSERT_TRUE(copyWindow(handleOf(window), copy, 0, 0, 200, 150));
    for (int y = 0; y < 75; ++y) {
        for (int x = 0; x < 100; ++x) {
            // Pixel (3, 2) of the copy, for instance, must be the rounded mean of source pixels
            // (6, 4), (7, 4), (6, 5) and (7, 5).
            const std::uint32_t expected =
                averageOf({gradientAt(2 * x, 2 * y), gradientAt(2 * x + 1, 2 * y),
                           gradientAt(2 * x, 2 * y + 1), gradientAt(2 * x + 1, 2 * y + 1)});
            ASSERT_EQ(copy.rgbAt(x, y), expected) << "at " << x << "," << y;
        }
    }
}

TEST_F(XScreenCopy, DoublingRepeatsEachPixel)
{
    const Window window = m_windows.picture(300, 200, 60, 40, gradientAt);
    TestBuffer copy(120, 80);
    ASSERT_TRUE(copyWindow(handleOf(window), copy, 0, 0, 60, 40));
    for (int y = 0; y < 80; ++y) {
        // The integer division maps pairs to one source pixel: columns 6 and 7 both show source
        // column 3. A filter that blended neighbours would fail here.
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ(copy.rgbAt(x, y), gradientAt(x / 2, y / 2)) << "at " << x << "," << y;
    }
}

TEST_F(XScreenCopy, PartsOffTheScreenComeOutBlack)
{
    struct Case {
        const char* label;
        int x, y;
    };
    // The windows are 80 by 60, so each position leaves part of them on the screen. In the first
    // case columns 0 to 49 minus the last 20 survive, that is 0 to 29; in the third, columns from
    // 30 and rows from 20.
    const Case cases[] = {
        {"past the right edge", testdisplay::kScreenWidth - 30, 100},
        {"past the bottom edge", 100, testdisplay::kScreenHeight - 25},
        {"before the left and top edges", -30, -20},
        {"over the bottom-right corner", testdisplay::kScreenWidth - 50, testdisplay::kScreenHeight - 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Window window = m_windows.picture(c.x, c.y, 80, 60, gradientAt);
        TestBuffer copy(80, 60);
        ASSERT_TRUE(copyWindow(handleOf(window), copy, 0, 0, 80, 60));
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 80; ++x) {
                const bool onScreen = c.x + x >= 0 && c.x + x < testdisplay::kScreenWidth && c.y + y >= 0 &&
                                      c.y + y < testdisplay::kScreenHeight;
                // The parts that are visible keep their place in the buffer, so the gradient is
                // still addressed by window position and the rest is black rather than untouched.
                ASSERT_EQ(copy.rgbAt(x, y), onScreen ? gradientAt(x, y) : 0u) << "at " << x << "," << y;
            }
        }
        m_windows.destroy(window);
    }
}

TEST_F(XScreenCopy, AnAreaWhollyOffTheScreenFailsAndLeavesTheBuffer)
{
    // The window begins ten pixels beyond the right edge, so no column is visible. That counts as
    // failure, unlike a partly visible window, where the copy succeeds and fills up with black.
    const Window window = m_windows.solid(testdisplay::kScreenWidth + 10, 40, 80, 60, kOrange);
    TestBuffer copy(80, 60);
    EXPECT_FALSE(copyWindow(handleOf(window), copy, 0, 0, 80, 60));
    EXPECT_TRUE(copy.isUntouched());
}

TEST_F(XScreenCopy, WritesOnlyThePartOfTheDestinationInsideTheBuffer)
{
    const Window window = m_windows.picture(20, 20, 80, 60, gradientAt);
    TestBuffer copy(50, 40);
    HDC context = GetDC(handleOf(window));
    // The destination starts left of and above the buffer, so buffer pixel (0, 0) shows source
    // pixel (10, 5). The area reaches to column 69 and row 54, which covers the buffer completely.
    ASSERT_TRUE(StretchBlt(copy.buffer(), -10, -5, 80, 60, context, 0, 0, 80, 60, SRCCOPY));
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(copy.rgbAt(x, y), gradientAt(x + 10, y + 5)) << "at " << x << "," << y;
    }
    TestBuffer corner(50, 40);
    // From (30, 25) only 20 by 15 pixels fit, so the last buffer pixel (49, 39) shows source pixel
    // (19, 14), and the first one must keep its marker.
    ASSERT_TRUE(StretchBlt(corner.buffer(), 30, 25, 80, 60, context, 0, 0, 80, 60, SRCCOPY));
    EXPECT_EQ(corner.rgbAt(30, 25), gradientAt(0, 0));
    EXPECT_EQ(corner.rgbAt(49, 39), gradientAt(19, 14));
    EXPECT_EQ(corner.pixels[0], TestBuffer::kUntouched);
    TestBuffer inner(100, 80);
    ASSERT_TRUE(StretchBlt(inner.buffer(), 7, 5, 80, 60, context, 0, 0, 80, 60, SRCCOPY));
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 100; ++x) {
            const bool inside = x >= 7 && x < 87 && y >= 5 && y < 65;
            const std::uint32_t pixel = inner.pixels[static_cast<std::size_t>(y) * 100 + x];
            // The raw word is compared here, top byte included, so that copied pixels and
            // untouched ones can be told apart exactly on all four sides of the area.
            ASSERT_EQ(pixel, inside ? 0xff000000u | gradientAt(x - 7, y - 5) : TestBuffer::kUntouched)
                << "at " << x << "," << y;
        }
    }
    ReleaseDC(handleOf(window), context);
}

TEST_F(XScreenCopy, ScreenContextReadsAbsolutePositions)
{
    m_windows.picture(100, 70, 80, 60, gradientAt);
    TestBuffer copy(40, 30);
    // A null window handle stands for the screen. The position (110, 75) lies (10, 5) inside the
    // window at (100, 70), which is where the offsets below come from.
    ASSERT_TRUE(copyWindow(nullptr, copy, 110, 75, 40, 30));
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(copy.rgbAt(x, y), gradientAt(x + 10, y + 5)) << "at " << x << "," << y;
    }
}

TEST_F(XScreenCopy, AWindowThatHasGoneGivesAQuietFailure)
{
    const Window early = m_windows.solid(20, 20, 80, 60, kOrange);
    m_windows.destroy(early);
    EXPECT_EQ(GetDC(handleOf(early)), nullptr);

    const Window window = m_windows.solid(20, 20, 80, 60, kOrange);
    HDC context = GetDC(handleOf(window));
    ASSERT_NE(context, nullptr);
    // The window goes while its context is still held, which is a different path from asking for a
    // context too late, as above.
    m_windows.destroy(window);
    TestBuffer copy(80, 60);
    EXPECT_FALSE(StretchBlt(copy.buffer(), 0, 0, 80, 60, context, 0, 0, 80, 60, SRCCOPY));
    EXPECT_TRUE(copy.isUntouched());
    // The context still has to be given back, and that works without the window: the release looks
    // for the pairing of handle and context.
    EXPECT_EQ(ReleaseDC(handleOf(window), context), 1);
}

TEST_F(XScreenCopy, RefusesWhatItCannotCopyAndLeavesTheBuffer)
{
    const Window window = m_windows.solid(20, 20, 80, 60, kOrange);
    const Window other = m_windows.solid(200, 20, 80, 60, kOrange);
    HDC context = GetDC(handleOf(window));
    ASSERT_NE(context, nullptr);
    TestBuffer copy(80, 60);
    const PixelBuffer buffer = copy.buffer();
    struct Case {
        const char* label;
        int destWidth, destHeight, sourceWidth, sourceHeight;
        RasterOperation operation;
    };
    // Each row departs from a valid call in one respect, so no other reason can hide the one being
    // tested. The last width is one pixel over the limit.
    const Case cases[] = {
        {"another raster operation", 80, 60, 80, 60, static_cast<RasterOperation>(0x00EE0086)},
        {"an empty source", 80, 60, 0, 60, SRCCOPY},
        {"a mirrored destination", -80, 60, 80, 60, SRCCOPY},
        {"a source beyond any screen", 80, 60, kMaxCopyExtentPixels + 1, 60, SRCCOPY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(StretchBlt(buffer, 0, 0, c.destWidth, c.destHeight, context, 0, 0, c.sourceWidth,
                                c.sourceHeight, c.operation));
    }
    EXPECT_FALSE(StretchBlt(PixelBuffer{}, 0, 0, 80, 60, context, 0, 0, 80, 60, SRCCOPY)) << "no memory";
    // One check is enough for the calls above, because none of them may write and they share the
    // same memory.
    EXPECT_TRUE(copy.isUntouched());

    // The order matters: a release under the wrong window must return 0 and leave the context
    // valid, since the next line still releases it successfully. After that the same context
    // counts as unknown, both for another release and for a copy.
    EXPECT_EQ(ReleaseDC(handleOf(other), context), 0) << "the context is not the other window's";
    EXPECT_EQ(ReleaseDC(handleOf(window), context), 1);
    EXPECT_EQ(ReleaseDC(handleOf(window), context), 0) << "released once only";
    EXPECT_FALSE(StretchBlt(buffer, 0, 0, 80, 60, context, 0, 0, 80, 60, SRCCOPY)) << "a released context";
    EXPECT_TRUE(copy.isUntouched());
}

} // namespace
