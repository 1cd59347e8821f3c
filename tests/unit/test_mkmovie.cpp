// mkmovie end to end: movies made by the real program, read back with FFmpeg's libraries.

#include "PicturePainter.h"
#include "Process.h"
#include "pictures/FrameCode.h"
#include "pictures/MovieProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace pictures;
using namespace testsupport;

namespace {

// One movie to make and what probing it should report. The fields up to audio become mkmovie's
// arguments; the rest are expectations, and lossless decides whether pictures are compared exactly
// or within a tolerance.
struct MovieCase {
    const char* name;
    const char* codec;
    int widthPixels;
    int heightPixels;
    int framesPerSecond;
    int frameCount;
    int gopFrames;
    int bFrames;
    bool audio;
    const char* expectedVideoCodec;
    // Empty for silent movies, where it is not compared.
    const char* expectedAudioCodec;
    bool lossless;
};

std::vector<std::string> mkmovieArgs(const MovieCase& c, const std::string& out)
{
    const std::string size = std::to_string(c.widthPixels) + "x" + std::to_string(c.heightPixels);
    std::vector<std::string> args = {MKMOVIE_PATH, "--out", out, "--codec", c.codec, "--size", size};
    for (const auto& [option, value] :
         {std::pair{"--fps", c.framesPerSecond}, std::pair{"--frames", c.frameCount},
          std::pair{"--gop", c.gopFrames}, std::pair{"--bframes", c.bFrames}}) {
        args.push_back(option);
        args.push_back(std::to_string(value));
    }
    // Sound is on by default, so only its absence needs an option.
    if (!c.audio)
        args.push_back("--no-audio");
    return args;
}

// Lists one level only, folders included, by bare name. A directory is read in no particular
// order, so the names are sorted to make comparisons stable.
std::vector<std::string> filesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The average difference per colour sample on the 0 to 255 scale: differences of 3 and -5 give
// 4.0. Both pictures must have the same size and must not be empty, because a's sample count
// drives the loop and the division.
double meanAbsoluteError(const RgbImage& a, const RgbImage& b)
{
    long sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        sum += std::abs(a.rgb[i] - b.rgb[i]);
    return static_cast<double>(sum) / static_cast<double>(a.rgb.size());
}

// Counts wrong pixels only where borderColourAt gives a colour; the others have no expected border
// colour and are skipped.
int borderMismatches(const RgbImage& picture)
{
    int mismatches = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (const auto expected = borderColourAt(x, y, picture.width, picture.height))
                mismatches += picture.at(x, y) != *expected;
    return mismatches;
}

// SetUp runs before every test of every case, so each test examines a movie made afresh in a
// folder of its own.
class MovieRoundTrip : public ::testing::TestWithParam<MovieCase> {
protected:
    void SetUp() override
    {
        const CommandResult result = runCommand(mkmovieArgs(GetParam(), m_movie));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to read
        // a movie that was not made.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // A successful run must print nothing to its error output.
        EXPECT_EQ(result.err, "");
    }

    // Must stay declared before m_movie, whose initialiser calls it; members are initialised in
    // the order of declaration.
    TempDir m_dir;
    std::string m_movie = m_dir.file("sample.mov");
};

} // namespace

// Any temporary file that mkmovie left beside the result would show up here.
TEST_P(MovieRoundTrip, leavesOnlyTheFinishedMovie)
{
    EXPECT_EQ(filesIn(m_dir.path()), std::vector<std::string>{"sample.mov"});
}

TEST_P(MovieRoundTrip, tracksDescribeTheMovie)
{
    const MovieCase c = GetParam();
    const MovieInfo info = probeMovie(m_movie);
    EXPECT_EQ(info.videoCodec, c.expectedVideoCodec);
    EXPECT_EQ(info.widthPixels, c.widthPixels);
    EXPECT_EQ(info.heightPixels, c.heightPixels);
    EXPECT_EQ(info.frameCount, c.frameCount);
    EXPECT_DOUBLE_EQ(info.frameRate.value(), c.framesPerSecond);
    // At 25 frames per second a timescale of 600 gives 24 ticks a frame, while 1000 at 30 would
    // give 33.3 and make frame times drift or jitter.
    EXPECT_EQ(info.videoTimescale % c.framesPerSecond, 0) << "a frame is not a whole number of ticks";
    EXPECT_NEAR(info.videoDurationSeconds, static_cast<double>(c.frameCount) / c.framesPerSecond, 1e-9);
    // Fatal, so that a wrongly missing or extra sound track ends the test before its details are
    // compared.
    ASSERT_EQ(info.hasAudio, c.audio);
    if (c.audio) {
        EXPECT_EQ(info.audioCodec, c.expectedAudioCodec);
        EXPECT_EQ(info.audioSampleRate, 48000);
        EXPECT_EQ(info.audioChannels, 2);
        // The tolerance is 48 samples at 48000 Hz, much less than an AAC packet of 1024. The 24
        // frames at 30 per second last 38400 samples, or 37.5 packets; counting the last packet
        // whole would be about 0.011 s too long.
        EXPECT_NEAR(info.audioDurationSeconds, info.videoDurationSeconds, 0.001);
    }
}

TEST_P(MovieRoundTrip, everyFrameShowsItsOwnNumberAtItsOwnTime)
{
    const MovieCase c = GetParam();
    // Every frame must be a key frame except with h264, where they come at multiples of the GOP
    // length: frames 0 and 12 for 24 frames with a GOP of 12.
    const bool intraOnly = std::string(c.codec) != "h264";
    std::optional<RgbImage> firstPicture;
    const int64_t decoded = decodeVideoFrames(m_movie, [&](const DecodedFrame& frame) {
        const int n = static_cast<int>(frame.index);
        // The number is read out of the picture itself, so frames that are swapped, repeated or
        // dropped are noticed even when their timestamps look right. With B-frames this also
        // checks that they arrive in display order.
        EXPECT_EQ(readFrameNumber(frame.picture), n);
        // pts * timeBase == n / fps, compared without rounding.
        EXPECT_EQ(frame.pts * frame.timeBase.num * c.framesPerSecond, n * frame.timeBase.den)
            << "frame " << n;
        EXPECT_EQ(frame.keyFrame, intraOnly || n % c.gopFrames == 0) << "frame " << n;

        // Paints the same frame afresh, as the reference for both comparisons below.
        const RgbImage painted = [&] {
            RgbImage p(c.widthPixels, c.heightPixels);
            mkmovie::paintSamplePicture(p, n);
            return p;
        }();
        if (c.lossless) {
            EXPECT_EQ(borderMismatches(frame.picture), 0) << "frame " << n;
            // EXPECT_TRUE on the comparison reports just the frame number on failure, without
            // printing samples.
            EXPECT_TRUE(frame.picture.rgb == painted.rgb) << "frame " << n << " is not the painted picture";
        } else {
            EXPECT_LT(meanAbsoluteError(frame.picture, painted), 4.0) << "frame " << n;
        }
        // Kept for the screen check after decoding, which needs a picture that has been through
        // the codec.
        if (!firstPicture)
            firstPicture = frame.picture;
    });
    // The callback sees only frames that exist, so a movie that ends early is caught by this
    // count.
    EXPECT_EQ(decoded, c.frameCount);

    ASSERT_TRUE(firstPicture);
    // A grey screen larger than the picture, 720 x 540 for a 320 x 240 movie. The picture must be
    // found at its exact place and size from its pixels alone, even after lossy compression.
    RgbImage screen(c.widthPixels * 2 + 80, c.heightPixels * 2 + 60, {128, 128, 128});
    paste(screen, *firstPicture, 41, 29);
    EXPECT_EQ(locatePicture(screen), (PictureRect{41, 29, c.widthPixels, c.heightPixels}));
}

// Odd sizes appear only with png and raw; mkmovie refuses an odd width for h264, as a case further
// down checks. The GOP of 12 has no bearing on the expectations for the other codecs.
INSTANTIATE_TEST_SUITE_P(
    Codecs, MovieRoundTrip,
    ::testing::Values(
        MovieCase{"h264", "h264", 320, 240, 25, 24, 12, 0, true, "h264", "aac", false},
        MovieCase{"h264SmallWithBFrames", "h264", 160, 120, 30, 24, 6, 2, true, "h264", "aac", false},
        MovieCase{"h264BFramesSilent", "h264", 320, 240, 24, 20, 10, 2, false, "h264", "", false},
        MovieCase{"mjpeg", "mjpeg", 320, 240, 25, 12, 12, 0, true, "mjpeg", "aac", false},
        MovieCase{"mjpegSmall", "mjpeg", 160, 120, 15, 10, 12, 0, false, "mjpeg", "", false},
        MovieCase{"prores", "prores", 320, 240, 25, 10, 12, 0, true, "prores", "aac", false},
        MovieCase{"png", "png", 160, 120, 25, 10, 12, 0, true, "png", "pcm_s16le", true},
        MovieCase{"pngOddSize", "png", 161, 121, 10, 6, 12, 0, false, "png", "", true},
        MovieCase{"raw", "raw", 320, 240, 25, 10, 12, 0, true, "rawvideo", "pcm_s16le", true},
        MovieCase{"rawOddSize", "raw", 161, 121, 12, 6, 12, 0, true, "rawvideo", "pcm_s16le", true}),
    [](const ::testing::TestParamInfo<MovieCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(Mkmovie, defaultsMakeFourSecondsOfH264WithSound)
{
    const TempDir dir;
    const CommandResult result = runCommand({MKMOVIE_PATH, "--out", dir.file("default.mov")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const MovieInfo info = probeMovie(dir.file("default.mov"));
    EXPECT_EQ(info.videoCodec, "h264");
    EXPECT_EQ(info.widthPixels, 320);
    EXPECT_EQ(info.heightPixels, 240);
    // Four seconds at the default 25 frames per second.
    EXPECT_EQ(info.frameCount, 100);
    EXPECT_DOUBLE_EQ(info.frameRate.value(), 25.0);
    EXPECT_EQ(info.audioCodec, "aac");
}

TEST(Mkmovie, secondsAreTurnedIntoFramesAtTheFrameRate)
{
    const TempDir dir;
    // Also covers the "--out=value" spelling; the other tests pass the value as a separate
    // argument. 1.5 seconds at 10 frames per second make 15 frames.
    const CommandResult result = runCommand({MKMOVIE_PATH, "--out=" + dir.file("a.mov"), "--seconds", "1.5",
                                             "--fps", "10", "--codec", "png", "--size", "160x120"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const MovieInfo info = probeMovie(dir.file("a.mov"));
    EXPECT_EQ(info.frameCount, 15);
    EXPECT_NEAR(info.videoDurationSeconds, 1.5, 1e-9);
    EXPECT_NEAR(info.audioDurationSeconds, 1.5, 0.001);
}

// A command line that must be refused. The argument "OUT" stands for the movie's path, which is
// known only once the test has its folder.
struct BadArguments {
    const char* name;
    std::vector<std::string> args;
};

class MkmovieRefuses : public ::testing::TestWithParam<BadArguments> {};

TEST_P(MkmovieRefuses, withOneLineAndNoMovie)
{
    const TempDir dir;
    const std::string out = dir.file("never.mov");
    std::vector<std::string> argv = {MKMOVIE_PATH};
    for (const std::string& arg : GetParam().args)
        argv.push_back(arg == "OUT" ? out : arg);
    const CommandResult result = runCommand(argv);
    EXPECT_NE(result.exitCode, 0);
    // rfind with position 0 can match only at the very start, so this tests for the prefix.
    EXPECT_EQ(result.err.rfind("mkmovie: ", 0), 0u) << result.err;
    // Exactly one newline: the refusal is a single line, with no usage text after it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

// Each case leaves the other options at their defaults, so the one named is the cause. "25fps"
// shows that a number followed by other text is refused, not read as 25.
INSTANTIATE_TEST_SUITE_P(
    Arguments, MkmovieRefuses,
    ::testing::Values(BadArguments{"noOutput", {"--frames", "3"}},
                      BadArguments{"unknownOption", {"--out", "OUT", "--colour", "red"}},
                      BadArguments{"missingValue", {"--out", "OUT", "--fps"}},
                      BadArguments{"tooSmall", {"--out", "OUT", "--size", "120x90"}},
                      BadArguments{"malformedSize", {"--out", "OUT", "--size", "320by240"}},
                      BadArguments{"oddSizeForH264", {"--out", "OUT", "--size", "321x240"}},
                      BadArguments{"unknownCodec", {"--out", "OUT", "--codec", "vp9"}},
                      BadArguments{"zeroFrames", {"--out", "OUT", "--frames", "0"}},
                      BadArguments{"tooManyFrames", {"--out", "OUT", "--frames", "65537"}},
                      BadArguments{"framesAndSeconds", {"--out", "OUT", "--frames", "3", "--seconds", "1"}},
                      BadArguments{"notANumber", {"--out", "OUT", "--fps", "25fps"}},
                      BadArguments{"negativeSeconds", {"--out", "OUT", "--seconds", "-1"}},
                      BadArguments{"missingFolder", {"--out", "/nonexistent-folder/x.mov", "--frames", "2"}}),
    [](const ::testing::TestParamInfo<BadArguments>& testInfo) { return std::string(testInfo.param.name); });

TEST(Mkmovie, failureLeavesAnExistingTargetAndNoPartialFile)
{
    const TempDir dir;
    // A folder in the movie's place makes the final rename fail after the whole movie was written.
    std::filesystem::create_directory(dir.file("taken.mov"));
    // The file makes the folder non-empty and shows afterwards that its contents were left alone.
    // The unnamed stream closes at the end of this statement, before mkmovie starts.
    std::ofstream(dir.file("taken.mov/keep")) << "x";
    const CommandResult result =
        runCommand({MKMOVIE_PATH, "--out", dir.file("taken.mov"), "--frames", "3", "--size", "160x120"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // The folder is the only entry, so the movie written under another name was removed after the
    // failed rename.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"taken.mov"});
    EXPECT_TRUE(std::filesystem::exists(dir.file("taken.mov/keep")));
}
