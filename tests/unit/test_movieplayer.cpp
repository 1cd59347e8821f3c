// The movie object's own parts: binding to a view, its title, the file-name part of its path and
// the length-prefixed conversions.

#include "PlayerFixture.h"

#include <QMainWindow>
#include <QMenuBar>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>

namespace {

using playertest::BoundPlayer;
using playertest::kAppName;
using playertest::setText;

TEST_F(BoundPlayer, AttachingBindsTheViewAndWritesTheDisplayNameAsTitle)
{
    EXPECT_EQ(m_player.m_hwnd, m_view->handle());
    EXPECT_EQ(m_player.m_hwndParent, m_frameHandle);
    EXPECT_EQ(title(), kAppName);
    EXPECT_NE(GetWindowPort(m_view->handle()), nullptr);
}

TEST_F(BoundPlayer, DetachingEndsThePortAndLeavesTheViewEmpty)
{
    m_player.DetachWindow();
    EXPECT_EQ(GetWindowPort(m_view->handle()), nullptr);
    // The empty size is 320 wide and 0 high, the same state CloseMovie leaves.
    EXPECT_EQ(m_view->clientSize(), QSize(320, 0));
    EXPECT_EQ(m_player.m_bLoaded, 0);
}

TEST_F(BoundPlayer, TitleJoinsDisplayNameAndFileName)
{
    const std::string longName(40, 'A');
    const std::string longFile(40, 'b');
    // 2 + 14 two-byte characters fill 30 bytes; the three-byte euro sign would end at byte 33.
    std::string accented = "ab";
    // Cutting at 31 bytes would leave the euro sign's first byte alone at the end, so the expected
    // title drops the whole character and stops at byte 30.
    for (int i = 0; i < 14; ++i)
        accented += "\xC3\xA9";
    // Each piece is cut to 31 bytes by itself before joining: 40 A's become 31, and a short file
    // name after them stays whole. The " - " appears only when both pieces have text, so an empty
    // display name gives "run.mov" and two empty pieces give an empty title.
    const struct {
        std::string appName;
        std::string path;
        std::string expected;
    } cases[] = {
        {kAppName, "/home/u/movies/run.mov", "Zelbo MOV Player - run.mov"},
        {kAppName, "C:\\movies\\run.mov", "Zelbo MOV Player - run.mov"},
        {kAppName, "run.mov", "Zelbo MOV Player - run.mov"},
        {kAppName, "", "Zelbo MOV Player"},
        {"", "/home/u/run.mov", "run.mov"},
        {"", "", ""},
        {longName, "/m/run.mov", std::string(31, 'A') + " - run.mov"},
        {kAppName, "/m/" + longFile, "Zelbo MOV Player - " + std::string(31, 'b')},
        {longName, "/m/" + longFile, std::string(31, 'A') + " - " + std::string(31, 'b')},
        {kAppName, "/m/" + accented + "\xE2\x82\xAC", "Zelbo MOV Player - " + accented},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appName + " | " + c.path);
        setText(m_player.m_szAppName, sizeof m_player.m_szAppName, c.appName);
        setText(m_player.m_szPath, sizeof m_player.m_szPath, c.path);
        m_player.UpdateTitle();
        EXPECT_EQ(title(), c.expected);
    }
}

TEST_F(BoundPlayer, CloseMovieWithNothingLoadedStillEmptiesTheViewAndRewritesTheTitle)
{
    // Size, path and title first get values that CloseMovie has to change, so the checks cannot
    // pass on what the fixture left behind. With the path emptied, only the display name is
    // written as title.
    m_view->setClientSize(QSize(200, 100), false);
    setText(m_player.m_szPath, sizeof m_player.m_szPath, "/m/run.mov");
    setTitle("something else");
    m_player.CloseMovie();
    EXPECT_EQ(m_view->clientSize(), QSize(320, 0));
    EXPECT_EQ(m_player.m_szPath[0], '\0');
    EXPECT_EQ(title(), kAppName);
}

// The main window's client area lies below its menu bar, so the menu bar counts to the frame's
// extra height, with whatever frame the platform puts around the window.
TEST(MoviePlayerFrameSizes, CountTheFrameAndTheMenuBar)
{
    QMainWindow frame;
    frame.menuBar()->addMenu(QStringLiteral("&File"));
    frame.setCentralWidget(new QWidget);
    frame.resize(324, 300);
    frame.show();
    // The player knows its frame only by handle, so the window has to be registered before any
    // size is asked for.
    const HWND handle = WindowRegistry::add(&frame, WS_OVERLAPPEDWINDOW, 0);
    CMoviePlayer player;
    player.m_hwndParent = handle;
    const QRect outer = frame.frameGeometry();
    const QSize client = frame.centralWidget()->size();
    EXPECT_EQ(player.GetFrameWidthExtra(), outer.width() - client.width());
    // frameGeometry takes in the window's border and caption; the central widget's size has
    // neither of them nor the menu bar. GetCaptionHeight reports the caption separately, so it is
    // subtracted here and not counted twice.
    EXPECT_EQ(player.GetFrameHeightExtra(), outer.height() - client.height() - player.GetCaptionHeight());
    EXPECT_GE(player.GetFrameHeightExtra(), frame.menuBar()->height());
    Rect desktop;
    player.GetDesktopRect(&desktop);
    EXPECT_EQ(desktop.top, 0);
    EXPECT_EQ(desktop.left, 0);
    EXPECT_EQ(desktop.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(desktop.bottom, GetSystemMetrics(SM_CYSCREEN));
    // Once the frame is out of the registry its handle leads to no window, and the caption height
    // falls back to 0.
    WindowRegistry::remove(&frame);
    EXPECT_EQ(player.GetCaptionHeight(), 0);
}

TEST(MoviePlayerFileName, IsThePartAfterTheLastSeparatorOfEitherKind)
{
    // Either separator ends the folder part, even mixed: in C:\a/b\c/run.mov the last one is a
    // slash, in /a/b\run.mov a backslash. The last case is 44 bytes long and keeps its first 31,
    // so the extension is lost.
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {"run.mov", "run.mov"},
        {"/home/u/run.mov", "run.mov"},
        {"C:\\movies\\run.mov", "run.mov"},
        {"C:\\a/b\\c/run.mov", "run.mov"},
        {"/a/b\\run.mov", "run.mov"},
        {"/movies/", ""},
        {std::string(40, 'x') + ".mov", std::string(31, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CMoviePlayer player;
        setText(player.m_szPath, sizeof player.m_szPath, c.path);
        // The filling shows whether the buffer was written: "/movies/" must replace it with an
        // empty string, while an empty path leaves it alone.
        char buffer[CMoviePlayer::kTitlePieceBytes] = "keep";
        player.GetFileName(buffer);
        EXPECT_EQ(std::string(buffer), c.expected);
    }
}

TEST(MoviePlayerFileName, LeavesTheBufferAloneWithoutAPath)
{
    CMoviePlayer player;
    char buffer[CMoviePlayer::kTitlePieceBytes] = "keep";
    player.GetFileName(buffer);
    player.GetAppName(buffer);
    EXPECT_STREQ(buffer, "keep");
}

std::string textOfLength(std::size_t length)
{
    std::string text;
    // Neighbouring bytes differ, so a conversion that shifts the text by a wrong number of places
    // shows in the comparison. After z the letters start again: length 28 ends in "ab".
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

TEST(MoviePlayerPascalString, RoundTripsAtEveryLengthThePathBufferHolds)
{
    // At 254 the length byte, the text and the terminator fill the 256-byte buffer exactly.
    for (const std::size_t length : {0u, 1u, 200u, 254u}) {
        SCOPED_TRACE(length);
        CMoviePlayer player;
        const std::string text = textOfLength(length);
        setText(player.m_szPath, sizeof player.m_szPath, text);
        player.ToPascalString(player.m_szPath);
        // 200 and 254 do not fit a signed char (200 would read as -56), hence the cast before
        // comparing.
        EXPECT_EQ(static_cast<unsigned char>(player.m_szPath[0]), length);
        EXPECT_EQ(std::string(player.m_szPath + 1, length), text);
        EXPECT_EQ(player.m_szPath[length + 1], '\0');
        player.ToCString(player.m_szPath);
        EXPECT_EQ(std::string(player.m_szPath), text);
    }
}

TEST(MoviePlayerPascalString, LeavesATextThatWouldNotFitAsItIs)
{
    CMoviePlayer player;
    // With its terminator this text already fills all 256 bytes; a length byte in front would need
    // a 257th, so the conversion must leave it unchanged.
    const std::string text = textOfLength(255);
    setText(player.m_szPath, sizeof player.m_szPath, text);
    player.ToPascalString(player.m_szPath);
    EXPECT_EQ(std::string(player.m_szPath), text);
}

TEST(MoviePlayerPascalString, ReadsNoFurtherThanTheBufferWhateverTheLengthByteSays)
{
    CMoviePlayer player;
    // The length byte claims 200 characters, but only 9 follow it. They move down one place and
    // the terminator takes index 9, so the result fits the 10 bytes.
    char small[10] = {static_cast<char>(200), 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
    player.ToCString(small);
    EXPECT_STREQ(small, "abcdefghi");
    char full[256];
    full[0] = static_cast<char>(255);
    std::memset(full + 1, 'z', 255);
    player.ToCString(full);
    EXPECT_EQ(std::string(full), std::string(255, 'z'));
}

#if defined(__GNUC__)
// Under the Itanium C++ ABI a pointer to a virtual member function holds one plus the function's
// byte offset in the virtual table, which tells its slot.
template <typename Member> std::ptrdiff_t slotOf(Member member)
{
    std::ptrdiff_t raw = 0;
    static_assert(sizeof(Member) >= sizeof raw);
    // A member pointer cannot be cast to an integer, so its bytes are copied. Only the first word
    // is taken; the second holds the adjustment to the object pointer. With 8-byte pointers a raw
    // value of 17 gives (17 - 1) / 8, slot 2.
    std::memcpy(&raw, &member, sizeof raw);
    return (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

TEST(MoviePlayerLayout, OperationsKeepTheirSlotOrder)
{
    // The list is the required order, so entry i must sit in slot i. Swapping virtual functions,
    // or inserting one among them, moves the later entries and breaks callers that rely on the
    // slot numbers.
    const std::ptrdiff_t slotIndexes[] = {
        slotOf(&CMoviePlayer::OpenFile),           slotOf(&CMoviePlayer::CloseMovie),
        slotOf(&CMoviePlayer::NewUntitled),        slotOf(&CMoviePlayer::SaveAs),
        slotOf(&CMoviePlayer::OfferMessage),       slotOf(&CMoviePlayer::AttachWindow),
        slotOf(&CMoviePlayer::DetachWindow),       slotOf(&CMoviePlayer::MakeController),
        slotOf(&CMoviePlayer::Cut),                slotOf(&CMoviePlayer::Copy),
        slotOf(&CMoviePlayer::Paste),              slotOf(&CMoviePlayer::Clear),
        slotOf(&CMoviePlayer::Undo),               slotOf(&CMoviePlayer::SelectAll),
        slotOf(&CMoviePlayer::UpdateTitle),        slotOf(&CMoviePlayer::GetFileName),
        slotOf(&CMoviePlayer::GetAppName),         slotOf(&CMoviePlayer::ToPascalString),
        slotOf(&CMoviePlayer::ToCString),          slotOf(&CMoviePlayer::GetFrameWidthExtra),
        slotOf(&CMoviePlayer::GetFrameHeightExtra), slotOf(&CMoviePlayer::GetCaptionHeight),
        slotOf(&CMoviePlayer::GetDesktopRect),     slotOf(&CMoviePlayer::GetMovie),
    };
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(std::size(slotIndexes)); ++i)
        EXPECT_EQ(slotIndexes[i], i) << "operation " << i;
}
#endif

TEST(MoviePlayerLayout, FieldsKeepTheirOrderAndSizes)
{
    const CMoviePlayer player;
    // Gives the distance in bytes from the start of the object. The checks compare these distances
    // only for order, because pointer size and padding differ between platforms.
    const auto at = [&](const auto& field) {
        return reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&player);
    };
    EXPECT_EQ(sizeof player.m_szAppName, 128u);
    EXPECT_EQ(sizeof player.m_bLoaded, 4u);
    EXPECT_EQ(sizeof player.m_movieBox, 8u);
    EXPECT_EQ(sizeof player.m_szPath, 256u);
    EXPECT_LT(at(player.m_szAppName), at(player.m_bLoaded));
    EXPECT_LT(at(player.m_bLoaded), at(player.m_movie));
    EXPECT_LT(at(player.m_movie), at(player.m_controller));
    EXPECT_LT(at(player.m_controller), at(player.m_movieBox));
    EXPECT_LT(at(player.m_movieBox), at(player.m_szPath));
    EXPECT_LT(at(player.m_szPath), at(player.m_hwndParent));
    EXPECT_LT(at(player.m_hwndParent), at(player.m_hwnd));
}

TEST(MoviePlayerLayout, StartsEmptyAndUnbound)
{
    // Empty strings in both buffers are what lets GetFileName and GetAppName return without
    // writing on a fresh player.
    CMoviePlayer player;
    EXPECT_EQ(player.m_bLoaded, 0);
    EXPECT_EQ(player.GetMovie(), nullptr);
    EXPECT_EQ(player.m_controller, nullptr);
    EXPECT_EQ(player.m_hwnd, nullptr);
    EXPECT_EQ(player.m_hwndParent, nullptr);
    EXPECT_EQ(player.m_szAppName[0], '\0');
    EXPECT_EQ(player.m_szPath[0], '\0');
}

} // namespace
