// Cuts given at frames' times in the frames' own scale, on sources whose ticks are not frames'
// ticks (Matroska's milliseconds), saved and read back by FFmpeg frame by frame.

#include "MovieFixture.h"

#include "media/MovieFlattening.h"
#include "pictures/FrameCode.h"
#include "pictures/MovieProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace mediatest;
namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 160;

// A frame rate as frames per seconds: frame F begins at F * seconds / frames.
struct Rate {
    int frames = 0;
    int seconds = 1;
};

struct Cleared {
    const char* name;
    Rate rate;
    int first = 0; // the frames first to last, both kept out
    int last = 0;
};

// The sample movie at this rate in Matroska: every frame an intra picture, so that the save
// copies them and only the cut decides which frames it holds.
fs::path matroskaSource(const ScratchDir& dir, Rate rate)
{
    // mkmovie takes whole rates; 30000/1001 is its 30 fps movie with every time 1.001 times as long.
    const int wholeRate = (rate.frames + rate.seconds - 1) / rate.seconds;
    const fs::path original = makeMovie(dir, "original.mov",
                                        {"--codec", "mjpeg", "--fps", std::to_string(wholeRate), "--frames",
                                         std::to_string(kFrames), "--no-audio"});
    const fs::path matroska = dir.path() / "source.mkv";
    const std::string stretch = std::to_string(static_cast<double>(wholeRate) * rate.seconds / rate.frames);
    const testsupport::CommandResult made =
        testsupport::runCommand({"ffmpeg", "-v", "error", "-itsscale", stretch, "-i", original.string(), "-c",
                                 "copy", matroska.string()});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return matroska;
}

class CutTimes : public ::testing::TestWithParam<Cleared> {};

TEST_P(CutTimes, ClearingFramesAtTheirOwnTimesRemovesExactlyThem)
{
    const Cleared& cleared = GetParam();
    ScratchDir dir;
    const fs::path source = matroskaSource(dir, cleared.rate);
    const Opened opened = openMovie(source.string());
    ASSERT_EQ(opened.error, noErr);
    ASSERT_EQ(GetMovieTimeScale(opened.movie), 1000) << "the source's own milliseconds";
    Rect box;
    GetMovieBox(opened.movie, &box);
    MovieController controller = NewMovieController(opened.movie, &box, mcTopLeftMovie);
    MCEnableEditing(controller, true);

    // As bench-flatten selects: frame F at F * seconds in a scale of the frame rate.
    TimeRecord time{std::int64_t{cleared.first} * cleared.rate.seconds, cleared.rate.frames, nullptr};
    ASSERT_EQ(MCDoAction(controller, mcActionSetSelectionBegin, &time), noErr);
    time.value = std::int64_t{cleared.last + 1 - cleared.first} * cleared.rate.seconds;
    ASSERT_EQ(MCDoAction(controller, mcActionSetSelectionDuration, &time), noErr);
    ASSERT_EQ(MCClear(controller), noErr);
    const fs::path saved = dir.path() / "saved.mov";
    const OSErr flattened = media::flattenEditList(opened.movie->edits, saved.string());
    DisposeMovieController(controller);
    DisposeMovie(opened.movie);
    ASSERT_EQ(flattened, noErr);

    std::vector<int> expected(kFrames);
    std::iota(expected.begin(), expected.end(), 0);
    expected.erase(expected.begin() + cleared.first, expected.begin() + cleared.last + 1);
    EXPECT_EQ(decodedNumbers(saved), expected);
}

// At 24 fps on milliseconds frame 50 begins at 2083.3 ms, stamped 2083; frame 97 at 4041.7 ms,
// stamped 4042: a frame's time falls on either side of its stamp.
constexpr Cleared kCleared[] = {
    {"SingleFrameAfterItsStamp24", {24, 1}, 50, 50},  {"RunToAFrameBeforeItsStamp24", {24, 1}, 97, 142},
    {"SingleFrameBeforeItsStamp24", {24, 1}, 13, 13}, {"FromTheStart24", {24, 1}, 0, 11},
    {"ToTheEnd24", {24, 1}, 150, kFrames - 1},        {"SingleFrame30000Over1001", {30000, 1001}, 50, 50},
    {"Run30000Over1001", {30000, 1001}, 97, 142},     {"ShortRun30000Over1001", {30000, 1001}, 7, 9},
};

INSTANTIATE_TEST_SUITE_P(Table, CutTimes, ::testing::ValuesIn(kCleared),
                         [](const ::testing::TestParamInfo<Cleared>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
