// The standard controller in a real (offscreen) window: drawing, keys and the grow box.

#include "MovieFixture.h"
#include "media/ControllerBar.h"
#include "media/MovieDiagnostics.h"
#include "window/MessageWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <vector>

using namespace mediatest;

namespace {

// What the action filter was told, in order. Each size change also adds the bounds read during the
// callback itself, which shows whether the new size is already in force when the filter hears of
// it.
struct Heard {
    std::vector<std::int16_t> actions;
    std::vector<Rect> boundsWhenSized;
};

// The reference constant carries the address of the fixture's record, which therefore has to
// outlive the controller. Returning false tells the controller that the filter has not dealt with
// the action, so it goes on with it.
bool recordAction(MovieController controller, std::int16_t action, void*, std::intptr_t refCon)
{
    auto* heard = reinterpret_cast<Heard*>(refCon);
    heard->actions.push_back(action);
    if (action == mcActionControllerSizeChanged) {
        Rect bounds;
        MCGetControllerBoundsRect(controller, &bounds);
        heard->boundsWhenSized.push_back(bounds);
    }
    return false;
}

// Offers every message to the controller, as the player's view does.
class RoutingWindow : public MessageWindow {
public:
    // Null until SetUp has a controller and again from the start of TearDown; messages that arrive
    // outside that span get default handling only.
    MovieController controller = nullptr;

protected:
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Default handling comes first and its result is what the window answers, whatever the
        // controller makes of the message.
        const LRESULT result = defaultWindowProc(message, wParam, lParam);
        if (controller) {
            EventRecord event;
            MessageToEvent(MSG{handle(), message, wParam, lParam, GetMessageTime(), {}}, &event);
            MCIsPlayerEvent(controller, &event);
        }
        return result;
    }
};

// Gives each test a window with a port, a ten-frame silent movie and a controller whose actions
// are recorded. SetUp makes the port current before opening the movie, and the controller needs
// both. TearDown undoes this in reverse: controller, movie, port. The scratch folder is declared
// first, so it is destroyed last, after everything that might use the file.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto path = makeMovie(m_dir, "c.mov", {"--codec", "png", "--size", "160x120", "--frames", "10", "--no-audio"});
        m_port = AssociatePort(m_window.handle(), nullptr, 0);
        SetPortCurrent(m_port, nullptr);
        const Opened opened = openMovie(path.string());
        ASSERT_EQ(opened.error, noErr);
        m_movie = opened.movie;
        Rect box;
        GetMovieBox(m_movie, &box);
        m_controller = NewMovieController(m_movie, &box, mcTopLeftMovie);
        ASSERT_NE(m_controller, nullptr);
        m_window.controller = m_controller;
        MCSetActionFilterWithRefCon(m_controller, recordAction, reinterpret_cast<std::intptr_t>(&m_heard));
        Rect bounds;
        MCGetControllerBoundsRect(m_controller, &bounds);
        // The bounds start at 0, 0, so their right and bottom serve as width and height: 160 by
        // 136 with the bar.
        SizePortWindow(m_port, bounds.right, bounds.bottom, false);
        GetMovieDiagnostics(m_movie); // the first frame is converted
    }
    void TearDown() override
    {
        // Unhooked before disposal, so that a message sent while things are torn down cannot reach
        // a controller that is gone.
        m_window.controller = nullptr;
        DisposeMovieController(m_controller);
        DisposeMovie(m_movie);
        EndPortAssociation(m_port);
    }

    // Hands the message straight to the controller, past the window, so that the test sees the
    // controller's own answer: zero when it did not take the event. The position counts for mouse
    // messages; key tests pass 0, 0.
    ComponentResult send(UINT message, WPARAM wParam, int x, int y)
    {
        EventRecord event;
        MessageToEvent(MSG{m_window.handle(), message, wParam, MAKELPARAM(x, y), 0, {}}, &event);
        return MCIsPlayerEvent(m_controller, &event);
    }
    Rect bounds()
    {
        Rect rect;
        MCGetControllerBoundsRect(m_controller, &rect);
        return rect;
    }

    ScratchDir m_dir;
    RoutingWindow m_window;
    CGrafPtr m_port = nullptr;
    Movie m_movie = nullptr;
    MovieController m_controller = nullptr;
    Heard m_heard;
};

TEST_F(ControllerTest, BoundsAreTheMovieWithTheBarBelow)
{
    const Rect rect = bounds();
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, 160);
    EXPECT_EQ(rect.bottom, 120 + media::ControllerBar::kHeight);
    EXPECT_EQ(m_window.clientSize(), QSize(160, 136));
}

TEST_F(ControllerTest, DrawsTheMovieAtNaturalSizePixelForPixel)
{
    // Both pictures are brought to the same format, so that a difference means a different colour
    // and not a different layout.
    const QImage shown = m_window.grab().toImage().copy(0, 0, 160, 120).convertToFormat(QImage::Format_RGB32);
    const QImage decoded = m_movie->playback->picture().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), decoded.size());
    int different = 0;
    // The counter goes up for every differing pixel, but only the first five are reported, which
    // keeps a wholly wrong picture from flooding the log.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != decoded.pixel(x, y) && different++ < 5)
                ADD_FAILURE() << x << "," << y << ": " << std::hex << shown.pixel(x, y) << " vs " << decoded.pixel(x, y);
    EXPECT_EQ(different, 0);
}

TEST_F(ControllerTest, KeysActOnlyWithKeyboardControlOn)
{
    EXPECT_EQ(send(WM_KEYDOWN, VK_RIGHT, 0, 0), 0);
    EXPECT_EQ(shownFrameNumber(m_movie), 0);
    // The new setting travels in the pointer argument itself; 1 is a value here, not an address.
    MCDoAction(m_controller, mcActionSetKeysEnabled, reinterpret_cast<void*>(1));
    EXPECT_NE(send(WM_KEYDOWN, VK_RIGHT, 0, 0), 0);
    EXPECT_NE(send(WM_KEYDOWN, VK_RIGHT, 0, 0), 0);
    EXPECT_EQ(shownFrameNumber(m_movie), 2);
    send(WM_KEYDOWN, VK_LEFT, 0, 0);
    EXPECT_EQ(shownFrameNumber(m_movie), 1);
    send(WM_KEYDOWN, VK_SPACE, 0, 0);
    EXPECT_TRUE(GetMovieDiagnostics(m_movie).playing);
    send(WM_KEYDOWN, VK_SPACE, 0, 0);
    EXPECT_FALSE(GetMovieDiagnostics(m_movie).playing);
}

TEST_F(ControllerTest, TheStepButtonsStepOneFrame)
{
    // A bar of the same geometry as the controller's, 16 high under a picture 120 high, serves
    // only to find where the buttons lie.
    const media::ControllerBar bar(QRect(0, 120, 160, media::ControllerBar::kHeight));
    const QPoint forward = bar.partRect(media::BarPart::StepForward).center();
    const QPoint back = bar.partRect(media::BarPart::StepBack).center();
    // Each step is a full press and release. Two forward and one back lead from frame 0 to 2 and
    // then to 1.
    send(WM_LBUTTONDOWN, MK_LBUTTON, forward.x(), forward.y());
    send(WM_LBUTTONUP, 0, forward.x(), forward.y());
    send(WM_LBUTTONDOWN, MK_LBUTTON, forward.x(), forward.y());
    send(WM_LBUTTONUP, 0, forward.x(), forward.y());
    send(WM_LBUTTONDOWN, MK_LBUTTON, back.x(), back.y());
    send(WM_LBUTTONUP, 0, back.x(), back.y());
    EXPECT_EQ(shownFrameNumber(m_movie), 1);
}

TEST(ControllerBarScale, EveryPartGrowsWithTheDesktopAndStaysInItsPlace)
{
    EXPECT_EQ(media::ControllerBar::heightAt(1), 16);
    EXPECT_EQ(media::ControllerBar::heightAt(1.25), 20);
    EXPECT_EQ(media::ControllerBar::heightAt(2), 32);
    EXPECT_EQ(media::ControllerBar::minimumWidthAt(1.5), 204);
    const media::ControllerBar single(QRect(0, 120, 200, 16));
    // The origin is doubled along with the size, so every part must have exactly twice the
    // coordinates as well as twice the extent.
    const media::ControllerBar doubled(QRect(0, 240, 400, 32), 2);
    for (media::BarPart part : {media::BarPart::Speaker, media::BarPart::Volume, media::BarPart::Play,
                                media::BarPart::Track, media::BarPart::StepBack, media::BarPart::StepForward,
                                media::BarPart::Grow}) {
        const QRect small = single.partRect(part);
        EXPECT_EQ(doubled.partRect(part), QRect(small.x() * 2, small.y() * 2, small.width() * 2, small.height() * 2));
        EXPECT_EQ(doubled.hit(doubled.partRect(part).center()), part);
    }
    EXPECT_EQ(doubled.thumbCentre(0.5), 2 * single.thumbCentre(0.5));
    // Thumb centre and position are inverse mappings, so going there and back at 0.25 has to give
    // the same position at either scale.
    EXPECT_DOUBLE_EQ(doubled.positionAt(doubled.thumbCentre(0.25)), single.positionAt(single.thumbCentre(0.25)));

    // Drawn at 2, every designed pixel is a square of four.
    QImage one(200, 16, QImage::Format_RGB32);
    QImage two(400, 32, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is read further down.
        QPainter painter(&one);
        media::ControllerBar(QRect(0, 0, 200, 16)).paint(painter, {});
    }
    {
        QPainter painter(&two);
        media::ControllerBar(QRect(0, 0, 400, 32), 2).paint(painter, {});
    }
    const QRect play = single.partRect(media::BarPart::Play);
    int same = 0;
    // One pixel of each two-by-two square, its top left, is compared with the single-size drawing.
    // Only columns are taken from the button's rectangle, since that bar lies at y 120 and these
    // are drawn at 0.
    for (int y = 0; y < 16; ++y)
        for (int x = play.left(); x <= play.right(); ++x)
            same += one.pixel(x, y) == two.pixel(2 * x, 2 * y);
    // A tenth of the pixels may differ. Multiplying before dividing keeps the whole-number limit
    // from being cut to zero.
    EXPECT_GE(same, play.width() * 16 * 9 / 10) << "the play button looks as designed";
}

TEST_F(ControllerTest, GrowBoxResizesWithinItsLimitAndTellsTheFilterEachTime)
{
    // The members run top, left, bottom, right, so the height of 240 comes before the width of
    // 300.
    Rect limit{0, 0, 240, 300}; // at most 300 wide and 240 tall, bar included
    MCDoAction(m_controller, mcActionSetGrowBoxBounds, &limit);
    const QPoint grow = media::ControllerBar(QRect(0, 120, 160, 16)).partRect(media::BarPart::Grow).center();
    send(WM_LBUTTONDOWN, MK_LBUTTON, grow.x(), grow.y());
    send(WM_MOUSEMOVE, MK_LBUTTON, grow.x() + 40, grow.y() + 30); // 200 x 150
    // Fatal, because the next lines index the first entry. It also shows that the size is reported
    // during the drag, before the button is released.
    ASSERT_EQ(m_heard.boundsWhenSized.size(), 1u);
    EXPECT_EQ(m_heard.boundsWhenSized[0].right, 200);
    EXPECT_EQ(m_heard.boundsWhenSized[0].bottom, 150 + media::ControllerBar::kHeight);
    send(WM_MOUSEMOVE, MK_LBUTTON, grow.x() + 400, grow.y() + 400); // far beyond the limit
    send(WM_LBUTTONUP, 0, grow.x() + 400, grow.y() + 400);
    // Only a lower bound, so that the test does not depend on whether the release reports a size
    // of its own.
    ASSERT_GE(m_heard.boundsWhenSized.size(), 2u);
    const Rect last = bounds();
    // 160 x 120 keeps its proportions: the picture may be 224 high, so it becomes 299 x 224.
    EXPECT_EQ(last.bottom, 240);
    // The height decides: 240 less the bar's 16 leaves 224, and 224 * 160 / 120 = 298.67, rounded
    // to 299. The full 300 would need a height of 225, one too many.
    EXPECT_EQ(last.right, 299);
    for (std::int16_t action : m_heard.actions)
        EXPECT_EQ(action, mcActionControllerSizeChanged);
}

TEST_F(ControllerTest, FlagsComeBackAsSet)
{
    std::int32_t flags = 0;
    MCDoAction(m_controller, mcActionGetFlags, &flags);
    // Reading takes an address, whereas setting takes the flags themselves in the pointer
    // argument. The new flag is added to those just read, so the comparison below also catches a
    // lost one.
    MCDoAction(m_controller, mcActionSetFlags, reinterpret_cast<void*>(static_cast<std::intptr_t>(flags | mcFlagsUseWindowPalette)));
    std::int32_t read = 0;
    MCDoAction(m_controller, mcActionGetFlags, &read);
    EXPECT_EQ(read, flags | mcFlagsUseWindowPalette);
}

} // namespace

namespace {

// Runs the event loop until the movie is at rest or the time is up; the idle messages arrive
// through the window as they do in the player.
bool restsWithin(CGrafPtr port, std::chrono::milliseconds limit)
{
    // A timer id of zero on the port is what counts as rest. The loop handles events in slices of
    // up to 20 milliseconds, and the id is looked at once more at the end, so that a rest reached
    // just at the deadline still counts.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (port->idleTimerId != 0 && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return port->idleTimerId == 0;
}

TEST_F(ControllerTest, IdleMessagesRunOnlyWhileTheMovieHasSomethingToDo)
{
    // Opening leaves idle work to do, so the movie has to come to rest first; otherwise the timer
    // seen after the space key could be left over from that.
    EXPECT_TRUE(restsWithin(m_port, std::chrono::seconds(10))) << "a paused movie with its frame shown rests";
    MCDoAction(m_controller, mcActionSetKeysEnabled, reinterpret_cast<void*>(1));
    send(WM_KEYDOWN, VK_SPACE, 0, 0);
    EXPECT_NE(m_port->idleTimerId, 0) << "playing needs them";
    // 100 milliseconds is well short of the 0.4 seconds that ten frames last, so the movie must
    // still be playing. The ten-second limits elsewhere are only allowances for a slow machine, as
    // the wait ends as soon as the timer stops.
    EXPECT_FALSE(restsWithin(m_port, std::chrono::milliseconds(100)));
    EXPECT_TRUE(GetMovieDiagnostics(m_movie).playing);
    // Ten frames at 25 a second: the movie plays to its end on idle messages alone, then rests.
    EXPECT_TRUE(restsWithin(m_port, std::chrono::seconds(10)));
    EXPECT_FALSE(GetMovieDiagnostics(m_movie).playing);
    // Frames count from 0, so the last of ten is 9, and it stays on show after the end.
    EXPECT_EQ(shownFrameNumber(m_movie), 9);
}

} // namespace
