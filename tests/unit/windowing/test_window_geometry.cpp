// Measuring, moving and raising windows, without a window manager and with one that answers late.

#include <gtest/gtest.h>

#include "CopyHelpers.h"
#include "TestDisplay.h"
#include "windowing/WindowSystem.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace windowing;

namespace {

using namespace std::chrono_literals;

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
        ASSERT_TRUE(GetClientRect(handleOf(window), &rect));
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
    EXPECT_FALSE(GetClientRect(handleOf(window), &rect));
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.bottom, 4);
    EXPECT_FALSE(GetClientRect(nullptr, &rect));
}

TEST_F(XWindowGeometry, MoveWindowSetsTheOuterRectangle)
{
    // Without a window manager the outer rectangle is the window with its X border.
    for (const int border : {0, 3}) {
        SCOPED_TRACE(testing::Message() << "border " << border);
        const Window window = m_windows.solid(5, 5, 80, 60, 0x99cc00, border);
        ASSERT_TRUE(MoveWindow(handleOf(window), 31, 42, 327, 246, true));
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
    EXPECT_FALSE(MoveWindow(handleOf(window), 10, 10, 100, 100, true));
    EXPECT_FALSE(BringWindowToTop(handleOf(window)));
    EXPECT_FALSE(MoveWindow(nullptr, 10, 10, 100, 100, true));
}

TEST_F(XWindowGeometry, BringWindowToTopShowsItAtOnceOverTheWindowsThatCoveredIt)
{
    const Window covered = m_windows.solid(40, 40, 120, 90, 0xd02020);
    m_windows.solid(20, 30, 200, 150, 0x2020d0);
    m_windows.solid(100, 60, 100, 100, 0x20d020);
    ASSERT_TRUE(BringWindowToTop(handleOf(covered)));
    EXPECT_EQ(m_windows.stack().back(), covered);
    // The copy right after the raise already sees the window on top.
    TestBuffer copy(120, 90);
    ASSERT_TRUE(copyWindow(handleOf(covered), copy, 0, 0, 120, 90));
    for (int y = 0; y < copy.heightPixels; ++y) {
        for (int x = 0; x < copy.widthPixels; ++x)
            ASSERT_EQ(copy.rgbAt(x, y), 0xd02020u) << "at " << x << "," << y;
    }
}

// A window manager of the fewest words, on a connection and a thread of its own: it lists the
// clients it is given, and answers each request to activate, move or frame a window only after
// the delay; with kNever it hears them and does nothing. It grants no client's own restacking,
// as managers that prevent focus stealing do.
class LateManager {
public:
    static constexpr int kFrameLeft = 3, kFrameRight = 4, kFrameTop = 20, kFrameBottom = 5;
    static constexpr std::chrono::milliseconds kNever{-1};

    LateManager(const std::vector<Window>& clients, std::chrono::milliseconds delay)
        : m_display(XOpenDisplay(testdisplay::displayName().c_str())), m_delay(delay)
    {
        const Window root = DefaultRootWindow(m_display);
        m_check = XCreateSimpleWindow(m_display, root, 0, 0, 1, 1, 0, 0, 0);
        setWindows(m_check, "_NET_SUPPORTING_WM_CHECK", {m_check});
        setWindows(root, "_NET_SUPPORTING_WM_CHECK", {m_check});
        setWindows(root, "_NET_CLIENT_LIST", clients);
        XSelectInput(m_display, root, SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(m_display, False);
        m_thread = std::thread([this] { answerUntilStopped(); });
    }

    ~LateManager()
    {
        m_stopped = true;
        m_thread.join();
        const Window root = DefaultRootWindow(m_display);
        for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW"})
            XDeleteProperty(m_display, root, XInternAtom(m_display, name, False));
        XDestroyWindow(m_display, m_check);
        XCloseDisplay(m_display);
    }

private:
    void setWindows(Window window, const char* name, const std::vector<Window>& windows)
    {
        std::vector<long> values(windows.begin(), windows.end());
        XChangeProperty(m_display, window, XInternAtom(m_display, name, False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
    }

    bool is(const XClientMessageEvent& message, const char* name)
    {
        return message.message_type == XInternAtom(m_display, name, False);
    }

    void answer(const XEvent& event)
    {
        if (event.type == MapRequest) {
            XMapWindow(m_display, event.xmaprequest.window);
            return;
        }
        if (event.type != ClientMessage)
            return;
        const XClientMessageEvent& message = event.xclient;
        if (m_delay == kNever)
            return;
        std::this_thread::sleep_for(m_delay);
        if (is(message, "_NET_ACTIVE_WINDOW")) {
            XRaiseWindow(m_display, message.window);
            setWindows(DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW", {message.window});
        } else if (is(message, "_NET_MOVERESIZE_WINDOW")) {
            XMoveResizeWindow(m_display, message.window, static_cast<int>(message.data.l[1]),
                              static_cast<int>(message.data.l[2]), static_cast<unsigned>(message.data.l[3]),
                              static_cast<unsigned>(message.data.l[4]));
        } else if (is(message, "_NET_REQUEST_FRAME_EXTENTS")) {
            const long extents[4] = {kFrameLeft, kFrameRight, kFrameTop, kFrameBottom};
            XChangeProperty(m_display, message.window, XInternAtom(m_display, "_NET_FRAME_EXTENTS", False),
                            XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(extents),
                            4);
        }
    }

    // The test's side of the wait is what is measured; this one may look every few milliseconds.
    void answerUntilStopped()
    {
        while (!m_stopped) {
            pollfd socket{ConnectionNumber(m_display), POLLIN, 0};
            if (XPending(m_display) == 0)
                poll(&socket, 1, 10);
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                answer(event);
            }
            XFlush(m_display);
        }
    }

    Display* m_display;
    std::chrono::milliseconds m_delay;
    Window m_check = None;
    std::atomic<bool> m_stopped = false;
    std::thread m_thread;
};

// The times this thread went to sleep: once for each reply it waited for, and once for each
// sleep of a wait. A wait that polled every few milliseconds would sleep tens of times more.
long sleepsOfThisThread()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

TEST_F(XWindowGeometry, ACallWaitsForTheManagersAnswerAndWakesForItAlone)
{
    const struct {
        const char* call;
        std::chrono::milliseconds delay;
        std::function<void(TestWindows& windows, Window window)> makeAndCheck;
    } cases[] = {
        {"BringWindowToTop", 100ms,
         [](TestWindows& windows, Window window) {
             ASSERT_TRUE(BringWindowToTop(handleOf(window)));
             EXPECT_EQ(windows.stack().back(), window) << "raised once the manager had answered";
         }},
        {"MoveWindow", 100ms,
         [](TestWindows& windows, Window window) {
             ASSERT_TRUE(MoveWindow(handleOf(window), 51, 62, 140, 110, true));
             const XWindowAttributes moved = windows.attributes(window);
             EXPECT_EQ(moved.x, 51);
             EXPECT_EQ(moved.y, 62);
             EXPECT_EQ(moved.width, 140);
             EXPECT_EQ(moved.height, 110);
         }},
        {"RequestFrameExtents", 300ms,
         [](TestWindows&, Window window) {
             RECT frame;
             ASSERT_TRUE(RequestFrameExtents(handleOf(window), &frame));
             EXPECT_EQ(frame.left, LateManager::kFrameLeft);
             EXPECT_EQ(frame.top, LateManager::kFrameTop);
             EXPECT_EQ(frame.right, LateManager::kFrameRight);
             EXPECT_EQ(frame.bottom, LateManager::kFrameBottom);
         }},
    };
    // Each call asks a few questions of the server before and after the answer (some thirty at
    // most); waiting out the delay in sleeps of a few milliseconds, asking again after each, would
    // take hundreds. The manager answers well within the calls' deadlines.
    constexpr long kFewSleeps = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const Window window = m_windows.solid(40, 40, 120, 90, 0xd02020);
        m_windows.solid(20, 30, 200, 150, 0x2020d0);
        const LateManager manager({window}, c.delay);
        const long sleepsBefore = sleepsOfThisThread();
        c.makeAndCheck(m_windows, window);
        EXPECT_LE(sleepsOfThisThread() - sleepsBefore, kFewSleeps);
    }
}

// The calls read back what the manager did: one that grants nothing leaves the window covered
// and where it was, and the calls say so once their wait is over.
TEST_F(XWindowGeometry, ACallThatTheManagerDoesNotGrantFails)
{
    const Window window = m_windows.solid(40, 40, 120, 90, 0xd02020);
    const Window cover = m_windows.solid(20, 30, 200, 150, 0x2020d0);
    const LateManager manager({window, cover}, LateManager::kNever);
    EXPECT_FALSE(BringWindowToTop(handleOf(window)));
    const std::vector<Window> stack = m_windows.stack();
    EXPECT_LT(std::find(stack.begin(), stack.end(), window), std::find(stack.begin(), stack.end(), cover))
        << "still below the cover";
    EXPECT_FALSE(MoveWindow(handleOf(window), 51, 62, 140, 110, true));
    EXPECT_EQ(m_windows.attributes(window).x, 40);
}

} // namespace
