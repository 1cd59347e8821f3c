// Finding a top-level window by its title, without a window manager.

#include <gtest/gtest.h>

#include "TestDisplay.h"
#include "windowing/WindowSystem.h"

#include <optional>
#include <string>

using namespace windowing;

namespace {

// These tests put windows on the test display, store a title in one or both of the X name
// properties, and ask FindWindowA for a title, comparing the result through windowIdOf with the
// window expected, or with 0 for no match. The title always reaches FindWindowA as UTF-8, however
// it is stored on the window. Where several windows could answer, the tests pin down which one
// does: the topmost of equal titles, and the client rather than the frame around it.
enum class NameProperty { NetWmName, WmNameOnly, Both };

// One row is both a window to create and a search to run, so storedTitle must be in the encoding
// of the property that the row selects.
struct TitleCase {
    const char* label;
    NameProperty property;
    std::string storedTitle; // UTF-8 for _NET_WM_NAME, Latin-1 for WM_NAME
    std::string query;       // UTF-8
    bool found;
};

class XFindWindow : public ::testing::Test {
protected:
    // With Both, WM_NAME gets the title behind "Old ", so the two properties differ and a search
    // shows which one was read. The offset shifts the window equally in x and y.
    Window namedWindow(NameProperty property, const std::string& title, int offset = 0)
    {
        const Window window = m_windows.solid(10 + offset, 10 + offset, 50, 40, 0x808080);
        if (property != NameProperty::WmNameOnly)
            m_windows.setNetWmName(window, title);
        if (property != NameProperty::NetWmName)
            m_windows.setWmName(window, property == NameProperty::Both ? "Old " + title : title);
        return window;
    }

    TestWindows m_windows;
};

TEST_F(XFindWindow, ComparesTitlesWithoutRegardToAsciiCase)
{
    // The two bytes c3 af and c3 8f are the small and capital i with diaeresis in UTF-8. They must
    // stay different, since folding covers A to Z alone, while the Latin-1 byte e8 has to become
    // c3 a8 before the comparison.
    const TitleCase cases[] = {
        {"net name, other case", NameProperty::NetWmName, "Clip.mov - Tavrin Zelbo",
         "clip.MOV - TAVRIN zelbo", true},
        {"WM_NAME alone", NameProperty::WmNameOnly, "Run - Tavrin Zelbo", "RUN - tavrin ZELBO", true},
        {"UTF-8 bytes kept", NameProperty::NetWmName, "Caf\xc3\xa9 - Tavrin Zelbo",
         "CAF\xc3\xa9 - tavrin zelbo", true},
        {"only ASCII folded", NameProperty::NetWmName, "Na\xc3\xafve - Tavrin Zelbo",
         "NA\xc3\x8fVE - Tavrin Zelbo", false},
        {"Latin-1 WM_NAME read as UTF-8", NameProperty::WmNameOnly, "Cr\xe8me - Tavrin Zelbo",
         "cr\xc3\xa8me - tavrin zelbo", true},
        {"net name wins over WM_NAME", NameProperty::Both, "Fresh - Tavrin Zelbo", "fresh - tavrin zelbo",
         true},
        {"WM_NAME hidden by net name", NameProperty::Both, "Stale - Tavrin Zelbo", "old stale - tavrin zelbo",
         false},
        {"a prefix is not a match", NameProperty::NetWmName, "Short.mov - Tavrin Zelbo", "short.mov", false},
        {"an empty title matches an empty name", NameProperty::NetWmName, "", "", true},
    };
    std::vector<Window> windows;
    // The size is read before the push, so it is the index of the new window and the offsets run
    // 0, 3, 6 and so on. The windows all exist before the first search, so each query has to pick
    // its own out of the nine.
    for (const TitleCase& c : cases)
        windows.push_back(namedWindow(c.property, c.storedTitle, static_cast<int>(windows.size()) * 3));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(windowIdOf(FindWindowA(nullptr, cases[i].query.c_str())),
                  cases[i].found ? windows[i] : 0UL);
    }
}

TEST_F(XFindWindow, FindsNothingWithoutAWindowOfThatTitle)
{
    namedWindow(NameProperty::NetWmName, "clip.mov - Tavrin Zelbo");
    namedWindow(NameProperty::WmNameOnly, "Other - Tavrin Zelbo");
    // This window makes the empty query below meaningful: a missing name must not count as an
    // empty one, while the test above does find a window whose name is set to the empty string.
    m_windows.solid(200, 200, 30, 30, 0x112233); // no name at all
    // A suffix shared by two of the titles must not match, nor may the trailing space two checks
    // further on be trimmed away.
    EXPECT_EQ(windowIdOf(FindWindowA(nullptr, " - Tavrin Zelbo")), 0UL);
    EXPECT_EQ(windowIdOf(FindWindowA(nullptr, "")), 0UL) << "a window without a name has no empty title either";
    EXPECT_EQ(windowIdOf(FindWindowA(nullptr, "clip.mov - Tavrin Zelbo ")), 0UL);
    EXPECT_EQ(windowIdOf(FindWindowA("QWidget", "clip.mov - Tavrin Zelbo")), 0UL) << "there are no class names";
    EXPECT_EQ(windowIdOf(FindWindowA(nullptr, nullptr)), 0UL);
}

TEST_F(XFindWindow, PassesOverHiddenWindows)
{
    // The title is set and matches exactly, so being hidden is the one thing that can keep this
    // window from being found.
    const Window hidden = m_windows.hidden(10, 10, 40, 40);
    m_windows.setNetWmName(hidden, "Hidden - Tavrin Zelbo");
    EXPECT_EQ(windowIdOf(FindWindowA(nullptr, "Hidden - Tavrin Zelbo")), 0UL);
}

TEST_F(XFindWindow, GivesTheClientInsideAFrame)
{
    // A frame as a reparenting window manager makes it: a nameless child of the root holding the
    // client, which carries WM_STATE and the title, deeper down.
    const Window frame = m_windows.solid(20, 20, 200, 150, 0x404040);
    const Window decoration = m_windows.childOf(frame, 0, 0, 200, 150, 0x505050);
    // The client sits two levels below the root's child, so a search that looked at the root's
    // children alone, or one level further, would miss it.
    const Window client = m_windows.childOf(decoration, 4, 20, 190, 120, 0x606060);
    m_windows.setWmState(client);
    m_windows.setNetWmName(client, "Framed - Tavrin Zelbo");
    // The answer must be the client's own id and not that of the frame, although the frame is the
    // top-level window in the X tree.
    EXPECT_EQ(windowIdOf(FindWindowA(nullptr, "framed - tavrin zelbo")), client);
}

TEST_F(XFindWindow, GivesTheTopmostOfWindowsWithTheSameTitle)
{
    const Window lower = namedWindow(NameProperty::NetWmName, "Twin - Tavrin Zelbo", 0);
    // A new X window starts above its siblings, so the second one is on top. It carries WM_NAME
    // only, which shows that stacking order decides and not the kind of property.
    const Window upper = namedWindow(NameProperty::WmNameOnly, "Twin - Tavrin Zelbo", 20);
    EXPECT_EQ(windowIdOf(FindWindowA(nullptr, "Twin - Tavrin Zelbo")), upper);
    // Raising the first window reverses the order without creating anything, so the next answer
    // cannot come from creation order or from the order of the ids.
    m_windows.raise(lower);
    EXPECT_EQ(windowIdOf(FindWindowA(nullptr, "Twin - Tavrin Zelbo")), lower);
}

} // namespace
