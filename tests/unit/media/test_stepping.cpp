// Frame-exact stepping, scrubbing and playing, read back from the frame numbers the sample
// movies carry in their pictures.

#include "MovieFixture.h"
#include "media/MovieOpening.h"
#include "media/Playback.h"
#include "pictures/FrameCode.h"

#include <gtest/gtest.h>

#include <thread>

using namespace mediatest;

namespace {

// Drives a movie's playback object by steps, seeks and idle() calls, then compares the number
// drawn in the picture with frame arithmetic. The fixture makes and opens a fresh 75-frame movie
// for each of its tests, while the later tests build their own with one long group, damaged data
// or sound. Playing advances in loops that call idle() and sleep a few milliseconds. Each such
// loop also has a steady-clock deadline, so stalled playback ends in a failed check instead of a
// hang.
class Stepping : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Long groups with B-frames: keyframes at 0, 30, 60; steps back across 30 must decode
        // the previous group.
        const auto path = makeMovie(m_dir, "gop.mov",
                                    {"--codec", "h264", "--size", "320x240", "--fps", "25", "--frames", "75", "--gop",
                                     "30", "--bframes", "2", "--no-audio"});
        const Opened opened = openMovie(path.string());
        ASSERT_EQ(opened.error, noErr);
        m_movie = opened.movie;
        // The stepping and scrubbing tests never call idle() themselves, so this is the only pass
        // they get before reading the picture.
        m_movie->playback->idle();
    }
    void TearDown() override { DisposeMovie(m_movie); }

    media::Playback& playback() { return *m_movie->playback; }

    // Members are destroyed after TearDown has run, so the movie is disposed of before the
    // directory object that holds its file goes away.
    ScratchDir m_dir;
    Movie m_movie = nullptr;
};

TEST_F(Stepping, ForwardThroughEveryFrameThenBackAcrossKeyframes)
{
    // Going up to 64 passes the keyframes at 30 and 60. ASSERT stops at the first wrong frame,
    // since each later number depends on the step before it.
    for (int expected = 1; expected <= 64; ++expected) {
        playback().stepFrames(1);
        ASSERT_EQ(shownFrameNumber(m_movie), expected);
    }
    // The way back crosses 60 to 59 and 30 to 29. Frame 29 belongs to the group that starts at 0,
    // so it cannot be reached from the keyframe at 30.
    for (int expected = 63; expected >= 25; --expected) {
        playback().stepFrames(-1);
        ASSERT_EQ(shownFrameNumber(m_movie), expected) << "stepping back";
    }
}

TEST_F(Stepping, StopsAtBothEnds)
{
    playback().stepFrames(-1);
    EXPECT_EQ(shownFrameNumber(m_movie), 0);
    // 75 frames at 25 fps last 3 s, so 100 s lies far past the end and must land on the last
    // frame, 74.
    playback().seekSeconds(100.0, true);
    EXPECT_EQ(shownFrameNumber(m_movie), 74);
    playback().stepFrames(1);
    EXPECT_EQ(shownFrameNumber(m_movie), 74);
}

// The cases sit on both sides of frame borders: 0.039 * 25 = 0.975 is still frame 0, and 0.04 * 25
// = 1 is frame 1. The last case goes backwards from 74 to 1.19 * 25 = 29.75, frame 29, in an
// earlier group.
TEST_F(Stepping, ScrubShowsTheFrameOfThatTime)
{
    // At 25 fps frame n covers [n/25, (n+1)/25).
    const std::pair<double, int> cases[] = {{0.0, 0}, {0.039, 0}, {0.04, 1}, {1.0, 25}, {1.21, 30}, {2.99, 74}, {1.19, 29}};
    for (const auto& [seconds, frame] : cases) {
        playback().seekSeconds(seconds, true);
        EXPECT_EQ(shownFrameNumber(m_movie), frame) << seconds << " s";
    }
}

TEST_F(Stepping, AStepBackRightAfterPlayingShowsThePreviousFrame)
{
    playback().play();
    // Frame 40 is due after 1.6 s, so 5 s leaves room for a slow machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (playback().currentFrame() < 40 && std::chrono::steady_clock::now() < until) {
        playback().idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    playback().pause();
    // Playing may have run past 40 before pause(), so the step is measured from the number really
    // in the picture. The check for 40 below also catches a loop that ended at its deadline.
    const int shown = *shownFrameNumber(m_movie);
    ASSERT_GE(shown, 40);
    playback().stepFrames(-1);
    EXPECT_EQ(shownFrameNumber(m_movie), shown - 1);
}

TEST_F(Stepping, PlayingRunsToTheEndAndStops)
{
    playback().play();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (playback().playing() && std::chrono::steady_clock::now() < until) {
        playback().idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    // No pause() is called here, so this holds only if playback stopped by itself within the 10 s.
    EXPECT_FALSE(playback().playing());
    EXPECT_EQ(shownFrameNumber(m_movie), 74);
}

// A seek while playing lands deep in a long group: its frame takes a while to decode, and the
// movie's time (which the sound follows) waits for it instead of running ahead of the picture.
TEST(SeekWhilePlaying, TheTimeWaitsForTheSoughtFrame)
{
    ScratchDir dir;
    const auto path = makeMovie(dir, "long.mov", {"--codec", "h264", "--size", "640x360", "--fps", "30", "--frames",
                                                  "300", "--gop", "300", "--bframes", "2", "--no-audio"});
    const Opened opened = openMovie(path.string());
    ASSERT_EQ(opened.error, noErr);
    media::Playback& playback = *opened.movie->playback;
    playback.play();
    constexpr int kTarget = 270;
    // 270 / 30.0 is exactly 9.0, which lets the loop compare times for equality. With a group of
    // 300, the nearest keyframe before frame 270 is frame 0.
    const double target = kTarget / 30.0;
    // The other seeks pass true and read the picture at once. This one passes false, and the loop
    // has to call idle() until the frame arrives.
    playback.seekSeconds(target, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (playback.currentFrame() != kTarget && std::chrono::steady_clock::now() < deadline) {
        // The time is read before idle(), while the loop condition has just found that the frame
        // is not there yet. After idle() the frame could be up and the time rightly moving.
        EXPECT_EQ(playback.currentSeconds(), target) << "the time ran before frame " << kTarget << " was shown";
        playback.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(playback.currentFrame(), kTarget);
    // Once the frame is up the time may run again, but by less than one frame, about 33 ms.
    EXPECT_LT(playback.currentSeconds() - target, 1 / 30.0);
    EXPECT_EQ(shownFrameNumber(opened.movie), kTarget);
    DisposeMovie(opened.movie);
}

// The shrink box draws the frame shown at a new size; by then the decoder may have let that frame
// go (a scrub far away keeps only the frames around where it lands). An MPEG-4 AVI, as from the
// fuzzer, opened by hand so that the test can wait for the decoder itself and see it let go.
TEST(ShownFrame, IsDrawnAtANewSizeAfterTheDecoderHasLetItGo)
{
    ScratchDir dir;
    const auto source = makeMovie(dir, "s.mov", {"--codec", "raw", "--size", "160x120", "--frames", "120", "--no-audio"});
    const std::string avi = dir.file("m.avi");
    const testsupport::CommandResult made = testsupport::runCommand(
        {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", source.string(), "-c:v", "mpeg4", "-bf", "2", "-g", "12",
         "-q:v", "2", avi});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto file = media::MediaFile::open(avi);
    ASSERT_TRUE(file.ok());
    auto opened = media::openMovieWithin(file.take(), std::chrono::steady_clock::now() + media::kOpenDeadline);
    ASSERT_TRUE(opened.ok());
    media::OpenedMovie parts = opened.take();
    media::VideoDecoder& decoder = *parts.decoder;
    media::Playback playback(std::move(parts.decoder), parts.table, parts.timeBase, nullptr, parts.durationSeconds,
                             parts.firstIndex);
    playback.setDisplaySize(parts.displaySize);
    const QSize natural(160, 120);
    const QSize shrunk(60, 45);
    ASSERT_EQ(playback.currentFrame(), 0);
    const QImage expected = playback.picture(natural).copy();
    ASSERT_EQ(pictures::readFrameNumber(toRgb(expected)), 0);
    ASSERT_EQ(playback.picture(shrunk).size(), shrunk);

    // A scrub leaves frame 0 on screen until idle() shows frame 100; the decoder, once it has
    // frame 100, keeps only the frames around it.
    constexpr int kFar = 100;
    playback.seekSeconds(kFar / 25.0, false);
    ASSERT_NE(decoder.waitFor(kFar, std::chrono::seconds(60)), nullptr);
    ASSERT_EQ(decoder.frame(0), nullptr) << "the decoder still keeps the frame shown; the test shows nothing";
    ASSERT_EQ(playback.currentFrame(), 0);

    const QImage& redrawn = playback.picture(natural);
    ASSERT_EQ(redrawn.width(), natural.width()) << "the last picture, " << redrawn.width() << "x" << redrawn.height();
    ASSERT_EQ(redrawn.height(), natural.height());
    EXPECT_TRUE(redrawn == expected) << "not the picture of the frame shown";

    ASSERT_TRUE(playback.idle());
    EXPECT_EQ(playback.currentFrame(), kFar);
    EXPECT_EQ(pictures::readFrameNumber(toRgb(playback.picture(natural))), kFar)
        << "the picture stays of the frame shown before";
}

TEST(DamagedMovie, PlaysOnPastFramesItCannotDecode)
{
    ScratchDir dir;
    const auto path = makeMovie(dir, "damaged.mov", {"--codec", "mjpeg", "--size", "160x120", "--frames", "20", "--no-audio"});
    // Scribble over a stretch in the middle of the picture data.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, size / 2, SEEK_SET);
    const std::string junk(2000, '\x55');
    std::fwrite(junk.data(), 1, junk.size(), file);
    // Closing writes out the buffered junk before openMovie reads the file. Motion JPEG codes each
    // picture by itself, so later frames do not depend on the damaged ones.
    std::fclose(file);

    const Opened opened = openMovie(path.string());
    ASSERT_EQ(opened.error, noErr);
    media::Playback& playback = *opened.movie->playback;
    playback.seekSeconds(100.0, true);
    EXPECT_EQ(shownFrameNumber(opened.movie), 19) << "the frames after the damage still play";
    DisposeMovie(opened.movie);
}

} // namespace

namespace {

TEST(MovieWithSound, PlaysToTheEndOnTheSoundClock)
{
    // The tests' sound device is SDL's dummy driver, which consumes sound in real time.
    ScratchDir dir;
    const auto path = makeMovie(dir, "sound.mov", {"--codec", "h264", "--size", "160x120", "--fps", "25", "--seconds", "2"});
    const Opened opened = openMovie(path.string());
    ASSERT_EQ(opened.error, noErr);
    media::Playback& playback = *opened.movie->playback;
    playback.play();
    // The movie lasts 2 s, which is 50 frames at 25 fps, so the last one is 49.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int lastShown = 0;
    bool monotonic = true;
    while (playback.playing() && std::chrono::steady_clock::now() < until) {
        playback.idle();
        // The result is gathered in a flag, so a picture that jumps back is reported once after
        // the loop and not on every later pass.
        monotonic = monotonic && playback.currentFrame() >= lastShown;
        lastShown = playback.currentFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    EXPECT_TRUE(monotonic) << "the picture never goes back while playing";
    EXPECT_FALSE(playback.playing());
    EXPECT_EQ(shownFrameNumber(opened.movie), 49);
    DisposeMovie(opened.movie);
}

} // namespace
