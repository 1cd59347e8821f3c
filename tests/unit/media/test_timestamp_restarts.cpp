// A Matroska file made of two pieces joined end to end, each with timestamps from its own start,
// as recorders and cutters leave them: the toolbox shows every frame FFmpeg decodes, in the
// order it decodes them, when stepping, seeking and stepping back across the restart.

#include "MovieFixture.h"

#include "pictures/FrameCode.h"
#include "pictures/MovieProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <sstream>

using namespace mediatest;
namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 147;
constexpr int kRestart = 57; // the first frame of the second piece
constexpr int kFramesPerSecond = 25;

struct Joined {
    const char* name;
    // Where the first piece's timestamps begin: its own zero, or later than the second's.
    const char* firstPieceStart;
};

void ffmpeg(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"ffmpeg", "-v", "error", "-y"});
    const testsupport::CommandResult result = testsupport::runCommand(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

void append(const fs::path& to, const fs::path& from)
{
    std::ofstream out(to, std::ios::binary | std::ios::app);
    std::ifstream in(from, std::ios::binary);
    out << in.rdbuf();
}

// MPEG-4 Part 2 with B-frames and AAC, as DivX-era files are: the sample movie's frames up to
// kRestart in one piece, the rest in another, the two files' bytes one after the other.
fs::path joinedMovie(const ScratchDir& dir, const Joined& joined)
{
    const fs::path numbered = makeMovie(dir, "numbered.mov", {"--frames", std::to_string(kFrames)});
    const std::string restart = std::to_string(static_cast<double>(kRestart) / kFramesPerSecond);
    const std::vector<std::string> codecs{"-c:v", "mpeg4", "-q:v", "2", "-bf", "2", "-c:a", "aac"};
    std::vector<std::string> first{"-i", numbered.string(), "-t", restart, "-output_ts_offset",
                                   joined.firstPieceStart};
    first.insert(first.end(), codecs.begin(), codecs.end());
    first.push_back((dir.path() / "first.mkv").string());
    std::vector<std::string> second{"-ss", restart, "-i", numbered.string()};
    second.insert(second.end(), codecs.begin(), codecs.end());
    second.push_back((dir.path() / "second.mkv").string());
    ffmpeg(first);
    ffmpeg(second);
    const fs::path movie = dir.path() / "joined.mkv";
    append(movie, dir.path() / "first.mkv");
    append(movie, dir.path() / "second.mkv");
    return movie;
}

std::vector<std::int64_t> videoPacketTimes(const fs::path& path)
{
    const testsupport::CommandResult probed = testsupport::runCommand(
        {"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts", "-of", "csv=p=0",
         path.string()});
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
        m_path = joinedMovie(m_dir, GetParam());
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

INSTANTIATE_TEST_SUITE_P(Table, TimestampRestarts,
                         ::testing::Values(Joined{"EachPieceFromItsOwnStart", "0"},
                                           Joined{"FirstPieceLaterThanTheSecond", "10"}),
                         [](const ::testing::TestParamInfo<Joined>& row) { return std::string(row.param.name); });

} // namespace
