// The shell's pieces that the player relies on: dialog units, window texts and handles, window
// metrics without a window manager, the command line and the file title.

#include "docview/DialogUnits.h"
#include "docview/FileTitle.h"
#include "docview/WinApp.h"
#include "docview/WindowRegistry.h"
#include "docview/WindowServices.h"
#include "window/MessageWindow.h"

#include <QWindow>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero)
{
    // 217 * 6 / 4 is 325.5 and gives 326; -3 / 2 is -1.5 and gives -2, away from zero. 7 * 13 / 8
    // is 11.375 and goes down to 11. A zero denominator gives -1 instead of a division.
    const struct {
        int number, numerator, denominator, expected;
    } cases[] = {
        {217, 6, 4, 326}, {7, 13, 8, 11}, {14, 13, 8, 23}, {-3, 1, 2, -2}, {3, -1, 2, -2}, {5, 1, 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

// MS Sans Serif 8 at 96 dots per inch has base units of 6 x 13 pixels; the About box's template
// then gives the classic pixel rectangles.
TEST(DialogUnits, TheAboutBoxTemplateAtTheClassicBaseUnits)
{
    // Across, a unit is 6/4 of a pixel, down 13/8. Each of the four numbers is rounded by itself:
    // the second row's top 17 gives 28 (27.625) and its height 20 gives 33 (32.5), so its bottom
    // lies at 61, though 37 units scaled in one go would give 60.
    const DialogBaseUnits classic{6, 13};
    const struct {
        QRect dialogUnits;
        QRect pixels;
    } cases[] = {
        {{0, 0, 217, 55}, {0, 0, 326, 89}},    {{11, 17, 20, 20}, {17, 28, 30, 33}},
        {{40, 10, 119, 8}, {60, 16, 179, 13}}, {{40, 25, 139, 8}, {60, 41, 209, 13}},
        {{178, 7, 32, 14}, {267, 11, 48, 23}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dialogUnitsToPixels(c.dialogUnits, classic), c.pixels);
}

TEST(DialogUnits, BaseUnitsFollowTheFont)
{
    // Sizes in pixels keep the screen's resolution out of the test. Only the order of the two
    // results is checked, since the exact widths depend on the fonts installed.
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(10);
    QFont large = small;
    large.setPixelSize(20);
    const DialogBaseUnits smallUnits = dialogBaseUnits(small);
    const DialogBaseUnits largeUnits = dialogBaseUnits(large);
    EXPECT_GT(smallUnits.averageCharWidthPixels, 0);
    EXPECT_GT(largeUnits.averageCharWidthPixels, smallUnits.averageCharWidthPixels);
    EXPECT_GT(largeUnits.charHeightPixels, smallUnits.charHeightPixels);
}

// A main window with one view inside it, each registered under its own handle. The frame is owned
// here and the view by the frame, as its Qt parent, so m_view is a plain pointer.
class Windows : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_frame = std::make_unique<QWidget>();
        m_frameHandle = WindowRegistry::add(m_frame.get(), WS_OVERLAPPEDWINDOW, 0);
        m_view = new MessageWindow(m_frame.get());
        m_viewHandle = WindowRegistry::add(m_view, WS_CHILD | WS_VISIBLE, WS_EX_CLIENTEDGE);
    }

    std::string text(HWND window, int maxCount = 256) const
    {
        // The filler is not zero, so a text left without its terminator makes strlen count filler
        // bytes and differ from the length returned.
        std::string buffer(static_cast<std::size_t>(maxCount), '\x7f');
        const int length = GetWindowText(window, buffer.data(), maxCount);
        EXPECT_EQ(static_cast<std::size_t>(length), std::strlen(buffer.c_str()));
        // Copies only up to the first zero byte, which drops the filler behind the text.
        return buffer.c_str();
    }

    std::unique_ptr<QWidget> m_frame;
    HWND m_frameHandle = nullptr;
    MessageWindow* m_view = nullptr;
    HWND m_viewHandle = nullptr;
};

TEST_F(Windows, ATitleComesBackAsItWasSetAndShowsAsItIs)
{
    // Qt would take "[*]" for a modified-document mark and drop it from the shown title.
    const std::string title = "clip[*].mov - Tavrin Zelbo";
    ASSERT_TRUE(SetWindowText(m_frameHandle, title.c_str()));
    EXPECT_EQ(text(m_frameHandle), title);
    // Asking for winId() makes Qt create the native window; until then windowHandle() may be null.
    m_frame->winId();
    EXPECT_EQ(m_frame->windowHandle()->title().toStdString(), title);
}

TEST_F(Windows, ATitleCutToTheBufferNeverEndsInsideACharacter)
{
    // The text is five bytes and needs six with its terminator. A buffer of five has room for four
    // bytes of text, which would split the euro sign, so the whole character goes and "ab" is
    // left. A buffer of one holds the terminator alone.
    SetWindowText(m_frameHandle, "ab\xE2\x82\xAC"); // "ab" and the three-byte euro sign
    EXPECT_EQ(text(m_frameHandle, 6), "ab\xE2\x82\xAC");
    EXPECT_EQ(text(m_frameHandle, 5), "ab");
    EXPECT_EQ(text(m_frameHandle, 1), "");
}

TEST_F(Windows, AViewsParentIsItsMainWindow)
{
    // The link is checked from both sides, widget to handle and child to parent. The styles must
    // come back as they were given to WindowRegistry::add.
    EXPECT_EQ(m_view->handle(), m_viewHandle);
    EXPECT_EQ(GetParent(m_viewHandle), m_frameHandle);
    EXPECT_EQ(GetParent(m_frameHandle), nullptr);
    EXPECT_EQ(GetWindowLong(m_frameHandle, GWL_STYLE), static_cast<LONG>(WS_OVERLAPPEDWINDOW));
    EXPECT_EQ(GetWindowLong(m_viewHandle, GWL_EXSTYLE), static_cast<LONG>(WS_EX_CLIENTEDGE));
}

TEST_F(Windows, AHandleDiesWithItsWindow)
{
    ASSERT_TRUE(IsWindow(m_viewHandle));
    // Deleting the view takes it out of the frame's children, so the frame does not delete it a
    // second time in the fixture's end. The handle's value stays in m_viewHandle, and each call
    // below must answer it with failure, zero or an empty text.
    delete m_view;
    EXPECT_FALSE(IsWindow(m_viewHandle));
    EXPECT_EQ(GetParent(m_viewHandle), nullptr);
    EXPECT_FALSE(SetWindowText(m_viewHandle, "gone"));
    EXPECT_EQ(text(m_viewHandle), "");
    RECT rect{1, 2, 3, 4};
    EXPECT_FALSE(GetClientRect(m_viewHandle, &rect));
    EXPECT_EQ(GetWindowLong(m_viewHandle, GWL_STYLE), 0);
}

TEST_F(Windows, AViewsClientRectangleLiesInsideItsEdge)
{
    // The edge is added around the client size on both sides: 320 + 2 * 2 is 324 and 256 + 2 * 2
    // is 260.
    m_view->setClientEdge(kClientEdgePixels);
    m_view->setClientSize(QSize(320, 256), false);
    RECT client;
    ASSERT_TRUE(GetClientRect(m_viewHandle, &client));
    EXPECT_EQ(client.right - client.left, 320);
    EXPECT_EQ(client.bottom - client.top, 256);
    EXPECT_EQ(m_view->size(), QSize(324, 260));
}

TEST(WindowMetrics, WithoutAWindowManagerOnlyTheEdgeAndTheMenuCount)
{
    // The menu's height is asked for rather than written down, and the expected rectangles below
    // are built from it.
    const int menu = GetSystemMetrics(SM_CYMENU);
    EXPECT_GT(menu, 0);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 0);
    const struct {
        DWORD style;
        BOOL hasMenu;
        DWORD exStyle;
        RECT expected;
    } cases[] = {
        {WS_OVERLAPPEDWINDOW, FALSE, 0, {0, 0, 320, 256}},
        {WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CLIENTEDGE, {-2, -2, 322, 258}},
        {WS_OVERLAPPEDWINDOW, TRUE, 0, {0, -menu, 320, 256}},
        {WS_CHILD, FALSE, WS_EX_CLIENTEDGE, {-2, -2, 322, 258}},
    };
    // The call changes the rectangle in place, so each row starts from a fresh one. An edge moves
    // all four sides out by 2, while a menu moves only the top: were it 20 high, the top would be
    // -20.
    for (const auto& c : cases) {
        RECT rect{0, 0, 320, 256};
        ASSERT_TRUE(AdjustWindowRectEx(&rect, c.style, c.hasMenu, c.exStyle));
        EXPECT_EQ(rect.left, c.expected.left);
        EXPECT_EQ(rect.top, c.expected.top);
        EXPECT_EQ(rect.right, c.expected.right);
        EXPECT_EQ(rect.bottom, c.expected.bottom);
    }
}

TEST(WindowMetrics, TheDesktopIsTheScreen)
{
    RECT desktop;
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
    // Width and height are compared as differences, so the check holds wherever the screen's
    // origin lies.
    EXPECT_EQ(desktop.right - desktop.left, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(desktop.bottom - desktop.top, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_GT(desktop.right - desktop.left, 0);
    EXPECT_TRUE(IsWindow(GetDesktopWindow()));
}

TEST(CommandLine, TheFirstArgumentThatIsNoOptionIsTheFile)
{
    // An option such as "-q" is passed over, and "--" ends the options, so that "-odd.mov" counts
    // as a file. Of two files the first is taken, and an empty argument counts as no file. The
    // byte E9 alone is not valid UTF-8 and must still arrive unchanged, or the file could not be
    // found by that name.
    const struct {
        QByteArrayList arguments;
        CCommandLineInfo::ShellCommand command;
        QByteArray file;
    } cases[] = {
        {{}, CCommandLineInfo::FileNew, {}},
        {{"run.mov"}, CCommandLineInfo::FileOpen, "run.mov"},
        {{"-q", "run.mov"}, CCommandLineInfo::FileOpen, "run.mov"},
        {{"a.mov", "b.mov"}, CCommandLineInfo::FileOpen, "a.mov"},
        {{"--", "-odd.mov"}, CCommandLineInfo::FileOpen, "-odd.mov"},
        {{""}, CCommandLineInfo::FileNew, {}},
        {{"caf\xE9.mov"}, CCommandLineInfo::FileOpen, "caf\xE9.mov"},
    };
    for (const auto& c : cases) {
        // A new object for each row, so that no file name or command is carried over from the row
        // before.
        CCommandLineInfo info;
        info.ParseArguments(c.arguments);
        EXPECT_EQ(info.m_nShellCommand, c.command) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(info.m_strFileName, c.file);
    }
}

TEST(FileTitle, IsTheNameWithItsExtensionAsQtShowsIt)
{
    // Only what follows the last slash counts, so the dot in the folder "b.c" does not matter. The
    // bytes C3 A9 are UTF-8 and become one letter; a lone E9 is not and becomes the replacement
    // character U+FFFD. Such a title is for showing only, as the path's bytes cannot be had back
    // from it.
    const struct {
        QByteArray path;
        QString title;
    } cases[] = {
        {"/home/u/movies/run.mov", QStringLiteral("run.mov")},
        {"run", QStringLiteral("run")},
        {"/a/b.c/run.tar.mov", QStringLiteral("run.tar.mov")},
        {"/m/caf\xC3\xA9.mov", QStringLiteral("caf\u00E9.mov")},
        {"/caf\xE9/caf\xE9.mov", QStringLiteral("caf\uFFFD.mov")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFileTitle(c.path), c.title) << c.path.toStdString();
}

} // namespace
