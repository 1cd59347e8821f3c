// The X11 screen reader and the error trap beneath every call, on connections of their own.

#include <gtest/gtest.h>

#include "TestDisplay.h"
#include "XvfbServer.h"
#include "windowing/x11/X11Connection.h"
#include "windowing/x11/X11ScreenReader.h"
#include "windowing/x11/X11WindowActions.h"
#include "windowing/x11/X11Windows.h"

#include <X11/extensions/XShm.h>

namespace {

using x11::Connection;
using x11::SharedMemoryUse;
using x11::X11ScreenReader;

// The tests read screen areas through X11ScreenReader into a buffer filled with a marker value and
// compare them with the gradient window painted beforehand. The same areas go through the reader
// with shared memory allowed and with it declined, and both must give equal pixels. The others
// provoke X errors and the loss of the server, and expect an ordinary failure result each time
// while the process keeps running.
struct Read {
    bool ok = false;
    std::vector<std::uint32_t> pixels;
};

Read readArea(X11ScreenReader& reader, const PixelRect& area)
{
    Read result;
    // A read that reported success but skipped pixels would leave the marker there and fail in
    // expectGradient.
    result.pixels.assign(static_cast<std::size_t>(area.widthPixels) * area.heightPixels, 0xdeadbeef);
    result.ok =
        reader.read(area, {result.pixels.data(), area.widthPixels, area.heightPixels, area.widthPixels});
    return result;
}

// The gradient window's pixels as the screen shows them at area, for a window at (left, top).
void expectGradient(const Read& read, const PixelRect& area, int left, int top)
{
    // A fatal assertion in a helper returns from the helper only, so the calling test goes on
    // after a failure here.
    ASSERT_TRUE(read.ok);
    for (int y = 0; y < area.heightPixels; ++y) {
        for (int x = 0; x < area.widthPixels; ++x) {
            // The sum turns a position in the area into a screen position, and subtracting the
            // window's corner gives the gradient's coordinates: for an area at x = 27 and a window
            // at 20, the first column is gradient column 7.
            ASSERT_EQ(read.pixels[static_cast<std::size_t>(y) * area.widthPixels + x],
                      gradientAt(area.x + x - left, area.y + y - top))
                << "at " << x << "," << y << " of " << area.widthPixels << "x" << area.heightPixels;
        }
    }
}

class XScreenReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_connection = Connection::open(testdisplay::displayName().c_str());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may
        // dereference m_connection without checking it.
        ASSERT_NE(m_connection, nullptr);
        m_windows.picture(kLeft, kTop, 400, 300, gradientAt);
    }

    static constexpr int kLeft = 20;
    static constexpr int kTop = 30;
    TestWindows m_windows;
    std::unique_ptr<Connection> m_connection;
};

TEST_F(XScreenReader, SharesMemoryExactlyWhenTheServerOffersIt)
{
    X11ScreenReader offered(*m_connection);
    // Declining shared memory forces the plain path even on a server that offers the extension, so
    // both paths are tested there.
    X11ScreenReader declined(*m_connection, SharedMemoryUse::Never);
    const PixelRect area{kLeft, kTop, 400, 300};
    expectGradient(readArea(offered, area), area, kLeft, kTop);
    expectGradient(readArea(declined, area), area, kLeft, kTop);
    // The reader's answer is compared with what the test display reports, and so is Xlib's own
    // query, so a reader that quietly fell back to the plain path would be noticed.
    EXPECT_EQ(offered.usesSharedMemory(), testdisplay::serverHasSharedMemory());
    EXPECT_EQ(static_cast<bool>(XShmQueryExtension(m_connection->display())),
              testdisplay::serverHasSharedMemory());
    EXPECT_FALSE(declined.usesSharedMemory());
}

TEST_F(XScreenReader, ReadsRightWhileTheAreaChangesSize)
{
    // The kept image and segment serve smaller and differently shaped areas, and a larger one
    // needs a new segment.
    const PixelRect areas[] = {
        {kLeft, kTop, 300, 200}, {kLeft + 7, kTop + 3, 33, 17}, {kLeft + 7, kTop + 3, 33, 17},
        {kLeft, kTop, 1, 250},   {kLeft + 50, kTop, 350, 1},    {kLeft, kTop, 400, 300},
    };
    for (const SharedMemoryUse use : {SharedMemoryUse::WhenOffered, SharedMemoryUse::Never}) {
        // One reader serves the whole list, because the point is what it keeps between reads. The
        // repeated area asks for the same shape twice, the one-pixel strips change the row length
        // sharply, and the largest area comes last.
        X11ScreenReader reader(*m_connection, use);
        for (const PixelRect& area : areas)
            expectGradient(readArea(reader, area), area, kLeft, kTop);
    }
}

TEST_F(XScreenReader, ErrorsBecomeResultsInsteadOfEndingTheProgram)
{
    const Window gone = m_windows.solid(5, 5, 10, 10, 0x123456);
    m_windows.destroy(gone);
    {
        x11::ErrorTrap trap(*m_connection);
        // XMapWindow has no reply, so its error arrives only once the server has handled the
        // request. The trap must report it all the same when asked right afterwards.
        XMapWindow(m_connection->display(), gone);
        EXPECT_FALSE(trap.succeeded());
        EXPECT_EQ(trap.firstErrorCode(), BadWindow);
    }
    {
        x11::ErrorTrap trap(*m_connection);
        EXPECT_TRUE(trap.succeeded()) << "an error belongs to the trap of its request only";
    }
    // Outside any trap an error of ours is dropped; Xlib's own handler would end the program.
    XMapWindow(m_connection->display(), gone);
    // The sync makes the server's error arrive here, while no trap is open, instead of during a
    // later request.
    XSync(m_connection->display(), False);
    X11ScreenReader reader(*m_connection);
    // Ten of the twenty columns lie past the right edge. The same reader must then read a valid
    // area, so a failed read may not spoil its state.
    const PixelRect offScreen{testdisplay::kScreenWidth - 10, 0, 20, 20};
    EXPECT_FALSE(readArea(reader, offScreen).ok) << "an area past the screen's edge is a BadMatch";
    const PixelRect area{kLeft, kTop, 30, 30};
    expectGradient(readArea(reader, area), area, kLeft, kTop);
}

TEST(XConnectionLoss, EveryCallFailsQuietlyOnceTheServerHasGone)
{
    // This test stops its server, so it starts one for itself and leaves the shared test display
    // running for the others.
    testsupport::XvfbServer server;
    std::unique_ptr<Connection> connection = Connection::open(server.displayName().c_str());
    ASSERT_NE(connection, nullptr);
    X11ScreenReader reader(*connection);
    const PixelRect area{0, 0, 64, 48};
    // A successful read first proves that the failures below come from the stop and not from the
    // setup.
    ASSERT_TRUE(readArea(reader, area).ok);
    // TestWindows lives only inside the lambda, so it is destroyed while the server still runs,
    // and just the window's id is kept for the calls below.
    const Window window = [&] {
        TestWindows windows(server.displayName());
        return windows.solid(10, 10, 50, 50, 0xff0000);
    }();

    server.stop();
    // The read comes first after the stop, so it is the call that meets the broken connection; the
    // ones after it start from a connection already known to be dead.
    EXPECT_FALSE(readArea(reader, area).ok);
    EXPECT_FALSE(connection->isAlive());
    EXPECT_FALSE(reader.screenSize().has_value());
    EXPECT_EQ(x11::findClientByTitle(*connection, "anything"), 0UL);
    EXPECT_FALSE(x11::geometry(*connection, window).has_value());
    EXPECT_FALSE(x11::raiseToTop(*connection, window));
    EXPECT_FALSE(x11::moveOuterRect(*connection, window, {0, 0, 10, 10}));
}

} // namespace
