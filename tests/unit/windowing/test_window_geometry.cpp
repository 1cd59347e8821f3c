// Measuring, moving and raising windows, without a window manager.

#include <gtest/gtest.h>

#include "CopyHelpers.h"
#include "TestDisplay.h"
#include "WindowSystem.h"

namespace {

class XWindowGeometry : public ::testing::Test {
protected:
    TestWindows m_windows;
};

TEST_F(XWindowGeometry, ClientRectIsTheDrawableSize)
{
    struct Case {
        int width, height, borderWidth;
    };
    for (const Case c : {Case{123, 45, 0}, Case{1, 1, 0}, Case{321, 241, 4}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " border " << c.borderWidth);
        const Window window = m_windows.solid(30, 30, c.width, c.height, 0x336699, c.borderWidth);
        RECT rect{7, 7, 7, 7};
        ASSERT_TRUE(GetClientRect(window, &rect));
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.top, 0);
        EXPECT_EQ(rect.right, c.width);
        EXPECT_EQ(rect.bottom, c.height);
    }
}

TEST_F(XWindowGeometry, ClientRectOfAWindowThatHasGoneFailsAndLeavesTheRect)
{
    const Window window = m_windows.solid(30, 30, 60, 50, 0x336699);
    m_windows.destroy(window);
    RECT rect{1, 2, 3, 4};
    EXPECT_FALSE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.bottom, 4);
    EXPECT_FALSE(GetClientRect(0, &rect));
}

TEST_F(XWindowGeometry, MoveWindowSetsTheOuterRectangle)
{
    // Without a window manager the outer rectangle is the window with its X border.
    for (const int border : {0, 3}) {
        SCOPED_TRACE(testing::Message() << "border " << border);
        const Window window = m_windows.solid(5, 5, 80, 60, 0x99cc00, border);
        ASSERT_TRUE(MoveWindow(window, 31, 42, 327, 246, true));
        const XWindowAttributes moved = m_windows.attributes(window);
        EXPECT_EQ(moved.x, 31);
        EXPECT_EQ(moved.y, 42);
        EXPECT_EQ(moved.width + 2 * moved.border_width, 327);
        EXPECT_EQ(moved.height + 2 * moved.border_width, 246);
    }
}

TEST_F(XWindowGeometry, MovingAWindowThatHasGoneFailsQuietly)
{
    const Window window = m_windows.solid(5, 5, 80, 60, 0x99cc00);
    m_windows.destroy(window);
    EXPECT_FALSE(MoveWindow(window, 10, 10, 100, 100, true));
    EXPECT_FALSE(BringWindowToTop(window));
    EXPECT_FALSE(MoveWindow(0, 10, 10, 100, 100, true));
}

TEST_F(XWindowGeometry, BringWindowToTopShowsItAtOnceOverTheWindowsThatCoveredIt)
{
    const Window covered = m_windows.solid(40, 40, 120, 90, 0xd02020);
    m_windows.solid(20, 30, 200, 150, 0x2020d0);
    m_windows.solid(100, 60, 100, 100, 0x20d020);
    ASSERT_TRUE(BringWindowToTop(covered));
    EXPECT_EQ(m_windows.stack().back(), covered);
    // The copy right after the raise already sees the window on top.
    TestBuffer copy(120, 90);
    ASSERT_TRUE(copyWindow(covered, copy, 0, 0, 120, 90));
    for (int y = 0; y < copy.heightPixels; ++y) {
        for (int x = 0; x < copy.widthPixels; ++x)
            ASSERT_EQ(copy.rgbAt(x, y), 0xd02020u) << "at " << x << "," << y;
    }
}

} // namespace
