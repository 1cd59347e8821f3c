// A Matroska file made of two pieces joined end to end, each with timestamps from its own start,
// as recorders and cutters leave them: the toolbox shows every frame FFmpeg decodes, in the
// order it decodes them, when stepping, seeking and stepping back across the restart, and a save
// of cuts around the restart keeps the sound under the frames it was recorded with.

#include "JoinedMovie.h"

#include "media/MovieFlattening.h"
#include "media/MovieOpening.h"

#include "pictures/FrameCode.h"
#include "pictures/MovieProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>

using namespace mediatest;
namespace fs = std::filesystem;

namespace {

constexpr int kFrames = kJoinedFrames;
constexpr int kRestart = kJoinedRestart;
constexpr int kFramesPerSecond = kJoinedFramesPerSecond;

std::vector<std::int64_t> videoPacketTimes(const fs::path& path)
{
    const testsupport::CommandResult probed =
        testsupport::runCommand({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                 "packet=pts", "-of", "csv=p=0", path.string()});
    std::vector<std::int64_t> times;
    std::istringstream lines(probed.out);
    for (std::string line; std::getline(lines, line);)
        times.push_back(std::stoll(line));
    return times;
}

class TimestampRestarts : public ::testing::TestWithParam<Joined> {
protected:
    void SetUp() override
    {
        const fs::path numbered = makeMovie(m_dir, "numbered.mov", {"--frames", std::to_string(kFrames)});
        m_path = joinedMovie(m_dir, GetParam(), numbered);
        if (HasFatalFailure())
            return;
        m_decoded = decodedNumbers(m_path);
    }
    void open()
    {
        const Opened opened = openMovie(m_path.string());
        ASSERT_EQ(opened.error, noErr);
        m_movie = opened.movie;
        m_movie->playback->idle();
    }
    void TearDown() override
    {
        if (m_movie)
            DisposeMovie(m_movie);
    }

    media::Playback& playback() { return *m_movie->playback; }

    ScratchDir m_dir;
    fs::path m_path;
    std::vector<int> m_decoded;
    Movie m_movie = nullptr;
};

TEST_P(TimestampRestarts, TheFixtureRestartsItsTimestampsAndFfmpegDecodesEveryFrame)
{
    const std::vector<std::int64_t> times = videoPacketTimes(m_path);
    ASSERT_EQ(times.size(), static_cast<std::size_t>(kFrames));
    const std::int64_t firstPieceLatest = *std::max_element(times.begin(), times.begin() + kRestart);
    EXPECT_LT(times[kRestart], firstPieceLatest) << "the second piece starts again";
    std::vector<int> everyFrame(kFrames);
    std::iota(everyFrame.begin(), everyFrame.end(), 0);
    EXPECT_EQ(m_decoded, everyFrame);
}

TEST_P(TimestampRestarts, StepsThroughEveryFrameAsFfmpegDecodesThem)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(playback().frameCount(), static_cast<int>(m_decoded.size()));
    EXPECT_NEAR(playback().durationSeconds(), static_cast<double>(kFrames) / kFramesPerSecond, 0.05);
    std::vector<int> shown{shownFrameNumber(m_movie).value_or(-1)};
    for (int index = 1; index < playback().frameCount(); ++index) {
        playback().stepFrames(1);
        shown.push_back(shownFrameNumber(m_movie).value_or(-1));
    }
    EXPECT_EQ(shown, m_decoded);
}

TEST_P(TimestampRestarts, SeeksAndStepsBackAcrossTheRestart)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(playback().frameCount(), static_cast<int>(m_decoded.size()));
    const int last = playback().frameCount() - 1;
    // Each seek from where the one before left the decoder: into the second piece, back into the
    // first at times the second piece also has, to both ends.
    for (const int index : {kRestart, kRestart - 1, last, 3, kRestart + 20, 20, 0, kRestart + 1}) {
        playback().seekSeconds((index + 0.5) / kFramesPerSecond, true);
        EXPECT_EQ(shownFrameNumber(m_movie), m_decoded[static_cast<std::size_t>(index)]) << "frame " << index;
    }
    for (int index = kRestart; index >= kRestart - 14; --index) {
        playback().stepFrames(-1);
        ASSERT_EQ(shownFrameNumber(m_movie), m_decoded[static_cast<std::size_t>(index)])
            << "back to " << index;
    }
}

const auto kJoinings =
    ::testing::Values(Joined{"EachPieceFromItsOwnStart", "0"}, Joined{"FirstPieceLaterThanTheSecond", "10"});

INSTANTIATE_TEST_SUITE_P(Table, TimestampRestarts, kJoinings,
                         [](const ::testing::TestParamInfo<Joined>& row) {
                             return std::string(row.param.name);
                         });

constexpr int kSoundRate = 48000;
// A click found a little off its place through AAC's coding stays well within a millisecond; a
// piece whose sound does not follow its picture is off by a frame of AAC or more.
constexpr double kToleranceSeconds = 0.001;

// Frames [first, end) of the joined movie.
struct Span {
    int first = 0;
    int end = 0;
};

struct SavedCut {
    const char* name;
    std::vector<Span> spans; // laid one after another in the save; no edge near a click
};

void PrintTo(const SavedCut& cut, std::ostream* out)
{
    *out << cut.name;
}

media::EditList spliced(const fs::path& path, const std::vector<Span>& spans)
{
    auto file = media::MediaFile::open(path.string());
    EXPECT_TRUE(file.ok());
    if (!file.ok())
        return media::EditList{};
    auto opened =
        media::openMovieWithin(file.value(), std::chrono::steady_clock::now() + std::chrono::seconds(10));
    EXPECT_TRUE(opened.ok());
    if (!opened.ok())
        return media::EditList{};
    constexpr TimeScale kScale = 600;
    const media::EditList whole =
        media::EditList::whole(media::sourceOf(file.value(), opened.value()), kScale);
    media::EditList movie(kScale);
    for (const Span& span : spans)
        movie.insert(movie.duration(), whole.copy(span.first * kScale / kFramesPerSecond,
                                                  span.end * kScale / kFramesPerSecond));
    return movie;
}

// Where each click of the saved movie's sound starts, in seconds, as FFmpeg decodes it.
std::vector<double> clicksIn(const ScratchDir& dir, const fs::path& movie)
{
    const fs::path raw = dir.path() / "sound.raw";
    ffmpeg({"-i", movie.string(), "-map", "0:a", "-f", "s16le", "-ac", "1", "-ar", std::to_string(kSoundRate),
            raw.string()});
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<double> clicks;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                      static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (std::abs(sample) < kClickLevel)
            continue;
        clicks.push_back(static_cast<double>(i / 2) / kSoundRate);
        i += 2 * kSoundRate / 5; // past this click's samples
    }
    return clicks;
}

// Where the clicks of the kept spans lie in the save, by the picture's time: the click at the
// picture's time t of span [first, end) lies at t - first + the length of the spans before.
std::vector<double> expectedClicks(const std::vector<Span>& spans)
{
    std::vector<double> clicks;
    double savedStart = 0;
    for (const Span& span : spans) {
        const double from = static_cast<double>(span.first) / kFramesPerSecond;
        const double to = static_cast<double>(span.end) / kFramesPerSecond;
        for (double click =
                 std::max(std::ceil(from / kClickEverySeconds) * kClickEverySeconds, kFirstClickSeconds);
             click < to; click += kClickEverySeconds)
            clicks.push_back(savedStart + click - from);
        savedStart += to - from;
    }
    return clicks;
}

class SavedRestarts : public ::testing::TestWithParam<std::tuple<Joined, SavedCut>> {};

// A constant lead of the sound over the picture (AAC's priming, the B-frames' delay) is the same
// in every piece, so each click is measured from the first one.
TEST_P(SavedRestarts, EachClickLiesUnderItsFrameInTheSave)
{
    ScratchDir dir;
    const auto& [joined, cut] = GetParam();
    const fs::path movie = joinedMovie(dir, joined, clickedMovie(dir));
    ASSERT_FALSE(HasFatalFailure());
    const fs::path saved = dir.path() / "saved.mov";
    ASSERT_EQ(media::flattenEditList(spliced(movie, cut.spans), saved.string()), noErr);
    const std::vector<double> expected = expectedClicks(cut.spans);
    const std::vector<double> heard = clicksIn(dir, saved);
    ASSERT_EQ(heard.size(), expected.size());
    ASSERT_FALSE(expected.empty());
    for (std::size_t i = 1; i < expected.size(); ++i)
        EXPECT_NEAR(heard[i] - heard[0], expected[i] - expected[0], kToleranceSeconds) << "click " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SavedRestarts,
    ::testing::Combine(kJoinings, ::testing::Values(
                                      // The second span is read from the first piece on into the second.
                                      SavedCut{"OnAcrossTheRestart", {{0, 20}, {30, kFrames}}},
                                      SavedCut{"FromInsideTheSecondPiece", {{0, 20}, {66, kFrames}}},
                                      // After the second piece, the first is sought again.
                                      SavedCut{"BackToTheFirstPiece", {{80, kFrames}, {0, 49}}})),
    [](const auto& row) {
        return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name;
    });

} // namespace
