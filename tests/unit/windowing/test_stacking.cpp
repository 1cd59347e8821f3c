// The stacking of the top-level windows as the server's events tell it, against what happened.

#include <gtest/gtest.h>

#include "TestDisplay.h"
#include "windowing/x11/X11Connection.h"
#include "windowing/x11/X11Stacking.h"

#include <memory>
#include <vector>

namespace {

using x11::Connection;
using x11::KnownStacking;

// Checks the window order kept by KnownStacking against changes made through TestWindows, while
// the stacking listens on a connection of its own, opened anew for each test. Every case creates
// three windows, builds the stacking, makes at most one kind of change and compares the list
// reported over the watched window with the expected one. The stacking has to exist before the
// change, and the change has to reach the server before the events are collected.
class XStacking : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_connection = Connection::open(testdisplay::displayName().c_str());
        // A fatal failure in SetUp keeps the test body from running, so the code below may
        // dereference the connection without checking it.
        ASSERT_NE(m_connection, nullptr);
    }

    // What the stacking holds over the window once the server has answered a request of ours,
    // and so has sent every event before it.
    std::vector<Window> overAfterTheServerTold(KnownStacking& stacking, Window window)
    {
        x11::ErrorTrap trap(*m_connection);
        // The result is dropped because only the round trip matters: X delivers events and replies
        // on a connection in order, so the events caused earlier have arrived once the reply has.
        trap.succeeded();
        m_connection->takeEvents();
        return stacking.windowsOver(window);
    }

    TestWindows m_windows;
    std::unique_ptr<Connection> m_connection;
};

// Each change is made by another program after the stacking was first read; the stacking follows.
TEST_F(XStacking, FollowsEveryChangeTheServerTellsOf)
{
    enum class Change {
        Nothing,
        ShowOver,
        ShowBeside,
        ShowPopupOver,
        LowerTheOther,
        RaiseTheWatched,
        HideTheOther,
        MoveTheOtherAway,
        MoveTheOtherOver,
        PutTheOtherInAnother,
        DestroyTheOther
    };
    const struct {
        Change change;
        const char* what;
        bool otherOver; // whether the other window lies over the watched one afterwards
    } cases[] = {
        {Change::Nothing, "a window over it from the start", true},
        {Change::ShowOver, "a window shown over it", true},
        {Change::ShowBeside, "a window shown beside it", false},
        {Change::ShowPopupOver, "a popup shown over it", false},
        {Change::LowerTheOther, "the window over it lowered", false},
        {Change::RaiseTheWatched, "it raised", false},
        {Change::HideTheOther, "the window over it hidden", false},
        {Change::MoveTheOtherAway, "the window over it moved away", false},
        {Change::MoveTheOtherOver, "a window beside it moved over it", true},
        {Change::PutTheOtherInAnother, "the window over it put into another window", false},
        {Change::DestroyTheOther, "the window over it destroyed", false},
    };
    Display* const display = m_windows.display();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Window watched = m_windows.solid(20, 20, 200, 150, 0x204060);
        // Four cases need the other window hidden at first, because showing it is part of what
        // they do; the rest begin with it already over the watched one.
        const bool startsOver = c.change != Change::ShowOver && c.change != Change::ShowBeside &&
                                c.change != Change::ShowPopupOver && c.change != Change::MoveTheOtherOver;
        // The watched window spans x 20 to 220 and y 20 to 170. At x 100 the other overlaps it
        // from 100 to 220; at x 300 it begins 80 pixels past the right edge.
        const Window other =
            startsOver ? m_windows.solid(100, 80, 200, 150, 0x406020)
                       : m_windows.hidden(
                             c.change == Change::ShowOver || c.change == Change::ShowPopupOver ? 100 : 300,
                             80, 200, 150);
        const Window holder = m_windows.solid(400, 300, 100, 100, 0x602040);
        x11::ErrorTrap trap(*m_connection);
        KnownStacking stacking(*m_connection);
        switch (c.change) {
        case Change::Nothing:
            break;
        case Change::ShowPopupOver: {
            // The popup lies at the same overlapping place as in ShowOver, so this flag alone
            // accounts for the different expectation. It is set before mapping, so the window is a
            // popup from the moment it shows.
            XSetWindowAttributes attributes{};
            attributes.override_redirect = True;
            XChangeWindowAttributes(display, other, CWOverrideRedirect, &attributes);
            XMapRaised(display, other);
            break;
        }
        case Change::ShowOver:
        case Change::ShowBeside:
        case Change::MoveTheOtherOver:
            XMapRaised(display, other);
            // The window is mapped beside the watched one first, so the overlap comes from the
            // move and not from the mapping.
            if (c.change == Change::MoveTheOtherOver)
                XMoveWindow(display, other, 100, 80);
            break;
        case Change::LowerTheOther:
            XLowerWindow(display, other);
            break;
        case Change::RaiseTheWatched:
            XRaiseWindow(display, watched);
            break;
        case Change::HideTheOther:
            XUnmapWindow(display, other);
            break;
        case Change::MoveTheOtherAway:
            XMoveWindow(display, other, 300, 250);
            break;
        case Change::PutTheOtherInAnother:
            // The other becomes a child of the holder, so it leaves the order of top-level windows
            // without being destroyed.
            XReparentWindow(display, other, holder, 0, 0);
            break;
        case Change::DestroyTheOther:
            m_windows.destroy(other);
            break;
        }
        // Without this the requests could still sit in this connection's buffer, and the other
        // connection's round trip would finish before the server had made the change.
        XSync(display, False);
        const std::vector<Window> expected = c.otherOver ? std::vector<Window>{other} : std::vector<Window>{};
        EXPECT_EQ(overAfterTheServerTold(stacking, watched), expected);
        // In the destroy case the other is already gone. The rest is cleared so that no window is
        // left to lie over the next case's watched one.
        if (c.change != Change::DestroyTheOther)
            m_windows.destroy(other);
        m_windows.destroy(holder);
        m_windows.destroy(watched);
    }
}

} // namespace
