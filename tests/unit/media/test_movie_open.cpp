// Opening movies: what the toolbox reports of good ones, and that bad ones fail cleanly.

#include "MovieFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace mediatest;

namespace {

// Two parameter tables drive openMovie. Each row of the first is made into a movie, whose box,
// duration, frame count and first frame are compared with the numbers it was made from. For each
// row of the second, a good H.264 movie is made in a scratch folder of its own, the row's function
// returns a path to something bad, often derived from that movie, and opening it must give an
// error and no movie. The corrupt cases copy the good movie and let damageBox overwrite part of
// the copy.
struct MovieCase {
    const char* codec;
    int width;
    int height;
    int fps;
    double seconds;
};

// Readable parameters in test names and failure messages.
void PrintTo(const MovieCase& c, std::ostream* out) { *out << c.codec << " " << c.width << "x" << c.height; }

class GoodMovies : public ::testing::TestWithParam<MovieCase> {};

TEST_P(GoodMovies, ReportBoxScaleAndDurationAndShowFrameZero)
{
    const MovieCase c = GetParam();
    ScratchDir dir;
    const auto path = makeMovie(dir, "m.mov",
                                {"--codec", c.codec, "--size", std::to_string(c.width) + "x" + std::to_string(c.height),
                                 "--fps", std::to_string(c.fps), "--seconds", std::to_string(c.seconds)});
    const Opened opened = openMovie(path.string());
    ASSERT_EQ(opened.error, noErr);
    Rect box;
    GetMovieBox(opened.movie, &box);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, c.width);
    EXPECT_EQ(box.bottom, c.height);
    const TimeScale scale = GetMovieTimeScale(opened.movie);
    // Checked fatally because the scale is the divisor on the next line.
    ASSERT_GT(scale, 0);
    // Half a frame of slack absorbs rounding to the time scale but still catches a frame too many
    // or too few: at 25 fps it is 0.02 s, against 0.04 s for a frame.
    EXPECT_NEAR(static_cast<double>(GetMovieDuration(opened.movie)) / scale, c.seconds, 0.5 / c.fps);
    // The table keeps seconds times fps whole, so the cast drops nothing: 2 s at 25 fps is 50
    // frames.
    EXPECT_EQ(opened.movie->playback->frameCount(), static_cast<int>(c.seconds * c.fps));
    // Nothing has started or sought the movie, so the frame checked next is the one that opening
    // it leads to.
    opened.movie->playback->idle();
    EXPECT_EQ(shownFrameNumber(opened.movie), 0);
    DisposeMovie(opened.movie);
}

// The codec becomes the test's name, and names must be unique, so a second row for the same codec
// would need another naming scheme.
INSTANTIATE_TEST_SUITE_P(Codecs, GoodMovies,
                         ::testing::Values(MovieCase{"h264", 320, 240, 25, 2}, MovieCase{"mjpeg", 176, 144, 30, 1},
                                           MovieCase{"prores", 320, 180, 24, 1}, MovieCase{"png", 160, 120, 10, 1},
                                           MovieCase{"raw", 160, 120, 15, 1}),
                         [](const auto& testInfo) { return std::string(testInfo.param.codec); });

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before anyone opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Overwrites the payload of the first box of this type with a byte pattern.
void damageBox(const std::filesystem::path& path, const std::string& type, char pattern, std::size_t skip)
{
    std::string bytes = readFile(path);
    // Searches the raw bytes for the four letters without walking the boxes, so the first match
    // anywhere in the file counts.
    const std::size_t at = bytes.find(type);
    ASSERT_NE(at, std::string::npos) << type;
    // Starts after the four type letters and the skipped bytes, and writes at most 64 bytes,
    // stopping at the end of the file. In a short box the pattern runs on into whatever follows.
    for (std::size_t i = at + 4 + skip; i < std::min(bytes.size(), at + 4 + skip + 64); ++i)
        bytes[i] = pattern;
    writeFile(path, bytes);
}

struct BadCase {
    const char* name;
    // Makes the bad file in the folder, given a good movie there; returns its path.
    std::filesystem::path (*make)(const ScratchDir& dir, const std::filesystem::path& good);
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class BadFiles : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadFiles, FailWithAResultAndNoMovie)
{
    ScratchDir dir;
    const auto good = makeMovie(dir, "good.mov", {"--codec", "h264", "--size", "160x120", "--seconds", "1"});
    const auto bad = GetParam().make(dir, good);
    // An empty path is how a case says that it can't be set up, which skips the test instead of
    // failing it.
    if (bad.empty())
        GTEST_SKIP() << "this case cannot be made here";
    const Opened opened = openMovie(bad.string());
    EXPECT_NE(opened.error, noErr);
    EXPECT_EQ(opened.movie, nullptr);
}

const BadCase kBadCases[] = {
    {"Empty", [](const ScratchDir& dir, const auto&) { auto p = (dir.path() / "empty.mov"); writeFile(p, ""); return p; }},
    {"Truncated",
     [](const ScratchDir& dir, const auto& good) {
         auto p = (dir.path() / "cut.mov");
         writeFile(p, readFile(good).substr(0, 900));
         return p;
     }},
    {"TextFile",
     [](const ScratchDir& dir, const auto&) {
         auto p = (dir.path() / "text.mov");
         writeFile(p, "This is not a movie.\n");
         return p;
     }},
    {"PlaylistRenamed",
     [](const ScratchDir& dir, const auto& good) {
         auto p = (dir.path() / "list.mov");
         // The entry names a movie that does open, so the case fails if the playlist is followed.
         writeFile(p, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + good.string() + "\n#EXT-X-ENDLIST\n");
         return p;
     }},
    {"Fifo",
     [](const ScratchDir& dir, const auto&) {
         auto p = (dir.path() / "pipe.mov");
         // A FIFO without a writer blocks a plain open for reading, so a hang here is as much a
         // failure as a movie.
         mkfifo(p.c_str(), 0600);
         return p;
     }},
    {"Directory",
     [](const ScratchDir& dir, const auto&) {
         auto p = (dir.path() / "folder.mov");
         std::filesystem::create_directory(p);
         return p;
     }},
    {"Device", [](const ScratchDir&, const auto&) { return std::filesystem::path("/dev/zero"); }},
    {"Missing", [](const ScratchDir& dir, const auto&) { return (dir.path() / "nothing-here.mov"); }},
    {"Unreadable",
     [](const ScratchDir& dir, const auto& good) {
         if (geteuid() == 0) // root reads everything
             return std::filesystem::path();
         auto p = (dir.path() / "locked.mov");
         std::filesystem::copy_file(good, p);
         chmod(p.c_str(), 0);
         return p;
     }},
    {"CorruptSampleSizes",
     [](const ScratchDir& dir, const auto& good) {
         auto p = (dir.path() / "stsz.mov");
         std::filesystem::copy_file(good, p);
         // Skipping 4 keeps the version and flags; the common sample size after them becomes
         // 0xFFFFFFFF, almost 4 GB a sample.
         damageBox(p, "stsz", '\xff', 4);
         return p;
     }},
    {"CorruptChunkOffsets",
     [](const ScratchDir& dir, const auto& good) {
         auto p = (dir.path() / "stco.mov");
         std::filesystem::copy_file(good, p);
         // Skipping 8 keeps the entry count too, so the table is still read, but its offsets
         // become 0x7F7F7F7F, about 2 GB into a small file.
         damageBox(p, "stco", '\x7f', 8);
         return p;
     }},
    {"CorruptCodecData",
     [](const ScratchDir& dir, const auto& good) {
         auto p = (dir.path() / "avcc.mov");
         std::filesystem::copy_file(good, p);
         damageBox(p, "avcC", '\x00', 4);
         return p;
     }},
    {"BoxBeyondSixteenBits",
     [](const ScratchDir& dir, const auto&) {
         auto p = (dir.path() / "wide.mov");
         // A width of 33000 is just over 32767, the largest value a 16-bit Rect coordinate holds.
         const std::string command = "ffmpeg -loglevel error -y -f lavfi -i color=size=33000x16:d=0.1 -frames:v 1 "
                                     "-c:v png '" + p.string() + "'";
         if (std::system(command.c_str()) != 0)
             return std::filesystem::path();
         return p;
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, BadFiles, ::testing::ValuesIn(kBadCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
