// Opening movies: what the toolbox reports of good ones, and that bad ones fail cleanly.

#include "MovieFixture.h"
#include "QuickTimeBoxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <linux/capability.h>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace mediatest;

namespace {

// Makes real movie files with ffmpeg in a scratch folder, opens them through openMovie and
// compares the result with a table row. Good rows check box, time scale, duration, frame count and
// first frame. Bad rows each carry a function that turns a good movie, or nothing at all, into a
// file to be refused, and the test checks the error code, the null movie and the sentence shown to
// a person. That sentence is asked for without naming a file, so it has to be read before the next
// open. Two guards change the thread's rights and the process environment around a bad open and
// undo it on leaving scope.
struct MovieCase {
    const char* codec;
    int width;
    int height;
    int fps;
    // Times fps this should be a whole number of frames, since the test casts the product to int:
    // 2 s at 25 fps gives 50 frames.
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
    // The error is asserted before the movie is touched, because the lines after it dereference
    // the pointer.
    const Opened opened = openMovie(path.string());
    ASSERT_EQ(opened.error, noErr);
    Rect box;
    GetMovieBox(opened.movie, &box);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, c.width);
    EXPECT_EQ(box.bottom, c.height);
    const TimeScale scale = GetMovieTimeScale(opened.movie);
    // Guards the division below, which turns a duration in scale units into seconds.
    ASSERT_GT(scale, 0);
    // Half a frame of slack, 0.02 s at 25 fps, lets the duration be rounded to the time scale but
    // still catches a missing or extra frame.
    EXPECT_NEAR(static_cast<double>(GetMovieDuration(opened.movie)) / scale, c.seconds, 0.5 / c.fps);
    EXPECT_EQ(opened.movie->playback->frameCount(), static_cast<int>(c.seconds * c.fps));
    opened.movie->playback->idle();
    EXPECT_EQ(shownFrameNumber(opened.movie), 0);
    DisposeMovie(opened.movie);
}

// The codec name becomes the end of the test's name, which gtest requires to be unique and made of
// letters, digits and underscores. A second row with the same codec would need another naming
// rule.
INSTANTIATE_TEST_SUITE_P(Codecs, GoodMovies,
                         ::testing::Values(MovieCase{"h264", 320, 240, 25, 2}, MovieCase{"mjpeg", 176, 144, 30, 1},
                                           MovieCase{"prores", 320, 180, 24, 1}, MovieCase{"png", 160, 120, 10, 1},
                                           MovieCase{"raw", 160, 120, 15, 1}),
                         [](const auto& testInfo) { return std::string(testInfo.param.codec); });

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the caller opens it. Empty bytes still create the file, which the Empty row needs.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, with no error raised here.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Overwrites the payload of the first box of this type with a byte pattern.
// Overwrites 64 bytes of the first box of that type, skip bytes into its contents; all the rest
// of the box where whole.
void damageBox(const std::filesystem::path& path, const std::string& type, char pattern, std::size_t skip,
               bool whole = false)
{
    std::string bytes = readFile(path);
    const std::size_t at = bytes.find(type);
    // A failure here leaves only this helper, with the file unwritten. The calling row still
    // returns its path, and the test is already marked as failed.
    ASSERT_NE(at, std::string::npos) << type;
    // The type follows the box's four size bytes, so the box starts at at - 4 and its contents at
    // at + 4. With the type at 1000 and a size of 100, whole ends at 1096; without whole and with
    // skip 4, bytes 1008 to 1071 are overwritten.
    const std::size_t end = whole ? at - 4 + mediatest::readBe32(bytes, at - 4) : at + 4 + skip + 64;
    // The bound by the file's size keeps a wrong size or a box near the end from writing past the
    // string.
    for (std::size_t i = at + 4 + skip; i < std::min(bytes.size(), end); ++i)
        bytes[i] = pattern;
    writeFile(path, bytes);
}

// Root reads a file whatever its mode says, through the capabilities that override file rights,
// and CI runs as root. Capabilities belong to each thread and the toolbox opens the file on the
// calling thread, so the test thread lays them down while it opens a bad file, as an ordinary
// user who runs the player has none, and takes them back afterwards.
class WithoutFileRightsOverride {
public:
    WithoutFileRightsOverride()
    {
        // If the rights cannot be read, nothing is changed: m_lowered stays false and the
        // destructor leaves the thread alone.
        if (::syscall(SYS_capget, &m_header, m_kept) != 0)
            return;
        __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3];
        // Works on a copy, so m_kept still holds the original sets for the destructor.
        std::copy(std::begin(m_kept), std::end(m_kept), std::begin(lowered));
        // Only the effective bits are cleared. The permitted ones stay, and they are what allows
        // the destructor to raise the rights again without privilege. Both capabilities have
        // numbers below 32, so they lie in the first element.
        lowered[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~WithoutFileRightsOverride()
    {
        // Restores only what was really lowered; after a failed capset the thread still has its
        // old rights.
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_kept);
    }
    // A copy would give the rights back when it died, while the original was still meant to hold
    // them down.
    WithoutFileRightsOverride(const WithoutFileRightsOverride&) = delete;
    WithoutFileRightsOverride& operator=(const WithoutFileRightsOverride&) = delete;

    // Has to be checked before relying on the guard, since the constructor reports failure in no
    // other way.
    bool lowered() const { return m_lowered; }

private:
    // Process id 0 means the calling thread, so the guard must be destroyed on the thread that
    // made it. Version 3 splits each set over two 32-bit elements, hence the array size below.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_kept[_LINUX_CAPABILITY_U32S_3] = {};
    bool m_lowered = false;
};

// A file made with ffmpeg from one of its own test sources.
std::filesystem::path madeByFfmpeg(const std::filesystem::path& path, std::vector<std::string> arguments)
{
    std::vector<std::string> command{"ffmpeg", "-loglevel", "error", "-y"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The output path goes last because ffmpeg applies the options before a file to that file.
    command.push_back(path.string());
    const testsupport::CommandResult made = testsupport::runCommand(command);
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot stand
    // in a function that returns a path.
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return path;
}

enum class Reads { AsUsual, Stalled };

// The maker is a plain function pointer, so a row's lambda can capture nothing and works only from
// its two arguments. The reads field stays last with a default, so that ordinary rows can leave it
// out.
struct BadCase {
    const char* name;
    // Why the file is refused: the result the open fails with, and what a person is told.
    OSErr error;
    // Compared as a whole sentence, so any change of wording in the player has to be made here
    // too.
    const char* says;
    // Makes the bad file in the folder, given a good movie there; returns its path.
    std::filesystem::path (*make)(const ScratchDir& dir, const std::filesystem::path& good);
    // Stalled: every read of the file hangs, as on a stalled network filesystem.
    Reads reads = Reads::AsUsual;
};

// Has every read of one file hang while it lives (TAVRIN_STALL_READS_OF).
class StalledReads {
public:
    explicit StalledReads(const std::filesystem::path& path) { setenv("TAVRIN_STALL_READS_OF", path.c_str(), 1); }
    // The environment belongs to the whole process, so the variable is removed before later tests
    // run in it.
    ~StalledReads() { unsetenv("TAVRIN_STALL_READS_OF"); }
    // A copy's destructor would clear the variable while the original still needed it.
    StalledReads(const StalledReads&) = delete;
    StalledReads& operator=(const StalledReads&) = delete;
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class BadFiles : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadFiles, FailWithTheirResultAndNoMovie)
{
    ScratchDir dir;
    const auto good = makeMovie(dir, "good.mov", {"--codec", "h264", "--size", "160x120", "--seconds", "1"});
    // Runs before both guards, so the file is made with the usual rights and its path is known
    // when reads are to be stalled.
    const auto bad = GetParam().make(dir, good);
    // Optional, so that the stall begins only for rows that ask for it yet lasts until the test
    // ends.
    std::optional<StalledReads> stalled;
    if (GetParam().reads == Reads::Stalled)
        stalled.emplace(bad);
    // Declared after the scratch folder and so destroyed before it: the rights are back when the
    // folder goes out of scope.
    const WithoutFileRightsOverride asAnOrdinaryUser;
    // Without this check a root run could open the Unreadable row's file and fail for a misleading
    // reason.
    ASSERT_TRUE(asAnOrdinaryUser.lowered()) << std::strerror(errno);
    const Opened opened = openMovie(bad.string());
    EXPECT_EQ(opened.error, GetParam().error);
    EXPECT_EQ(opened.movie, nullptr);
    EXPECT_EQ(DescribeMovieOpenFailure(), GetParam().says);
}

TEST(OpenFailures, AMovieThatOpensLeavesNothingToDescribe)
{
    ScratchDir dir;
    const auto good = makeMovie(dir, "good.mov", {"--codec", "h264", "--size", "160x120", "--seconds", "1"});
    // Fails first on purpose. The Missing row shows that such an open leaves a sentence behind, so
    // the empty text later proves that success cleared it.
    ASSERT_NE(openMovie((dir.path() / "missing.mov").string()).error, noErr);
    const Opened opened = openMovie(good.string());
    ASSERT_EQ(opened.error, noErr);
    EXPECT_EQ(DescribeMovieOpenFailure(), "");
    DisposeMovie(opened.movie);
}

const BadCase kBadCases[] = {
    {"Empty", badFileFormat, "it is an empty file, not a movie",
     [](const ScratchDir& dir, const auto&) {
         auto p = (dir.path() / "empty.mov");
         writeFile(p, "");
         return p;
     }},
    {"Truncated", badFileFormat,
     "it is a QuickTime or MP4 movie, but it is damaged (Invalid data found when processing input)",
     [](const ScratchDir& dir, const auto& good) {
         auto p = (dir.path() / "cut.mov");
         // The good movie has to be longer than 900 bytes, or substr would keep all of it and
         // nothing would be cut.
         writeFile(p, readFile(good).substr(0, 900));
         return p;
     }},
    {"TextFile", badFileFormat, "it is a text file, not a movie",
     [](const ScratchDir& dir, const auto&) {
         auto p = (dir.path() / "text.mov");
         writeFile(p, "This is not a movie.\n");
         return p;
     }},
    {"PlaylistRenamed", badFileFormat, "it is an HLS playlist, which the player cannot read",
     [](const ScratchDir& dir, const auto& good) {
         auto p = (dir.path() / "list.mov");
         // The entry names a movie that does open, so the refusal comes from the file being a
         // playlist and not from a broken entry.
         writeFile(p, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + good.string() + "\n#EXT-X-ENDLIST\n");
         return p;
     }},
    {"Fifo", permErr, "it is not a file",
     [](const ScratchDir& dir, const auto&) {
         auto p = (dir.path() / "pipe.mov");
         // Nothing writes to this pipe, so an ordinary blocking open for reading would wait
         // forever instead of failing.
         mkfifo(p.c_str(), 0600);
         return p;
     }},
    {"Directory", permErr, "it is not a file",
     [](const ScratchDir& dir, const auto&) {
         auto p = (dir.path() / "folder.mov");
         std::filesystem::create_directory(p);
         return p;
     }},
    {"Device", permErr, "it is not a file",
     [](const ScratchDir&, const auto&) { return std::filesystem::path("/dev/zero"); }},
    {"Missing", fnfErr, "it does not exist",
     [](const ScratchDir& dir, const auto&) { return (dir.path() / "nothing-here.mov"); }},
    {"Unreadable", permErr, "it cannot be read (Permission denied)",
     [](const ScratchDir& dir, const auto& good) {
         auto p = (dir.path() / "locked.mov");
         std::filesystem::copy_file(good, p);
         // Comes after the copy, and takes the read right from the owner as well.
         chmod(p.c_str(), 0);
         return p;
     }},
    {"CorruptSampleSizes", invalidMovie, "it is a QuickTime or MP4 movie, but it is damaged",
     [](const ScratchDir& dir, const auto& good) {
         auto p = (dir.path() / "stsz.mov");
         std::filesystem::copy_file(good, p);
         // Skipping 4 bytes passes the version and flags. The common sample size and the sample
         // count both become 0xffffffff, and the rest of the 64 bytes falls on what follows them.
         damageBox(p, "stsz", '\xff', 4);
         return p;
     }},
    {"CorruptChunkOffsets", badImageDescription, "it is a QuickTime or MP4 movie, but it is damaged",
     [](const ScratchDir& dir, const auto& good) {
         auto p = (dir.path() / "stco.mov");
         std::filesystem::copy_file(good, p);
         // Skipping 8 bytes keeps the version, flags and entry count, so the table still looks
         // well formed, but each offset becomes 0x7f7f7f7f, about 2.1 GB and far beyond the end of
         // this small file.
         damageBox(p, "stco", '\x7f', 8, true); // every chunk: a later group that decodes would be shown
         return p;
     }},
    {"CorruptCodecData", badImageDescription, "it is a QuickTime or MP4 movie, but it is damaged",
     [](const ScratchDir& dir, const auto& good) {
         auto p = (dir.path() / "avcc.mov");
         std::filesystem::copy_file(good, p);
         // The first four bytes, version, profile, compatibility and level, survive. The count of
         // sequence parameter sets after them becomes zero, so the decoder gets no picture
         // description.
         damageBox(p, "avcC", '\x00', 4);
         return p;
     }},
    {"BoxBeyondSixteenBits", movieTooLarge, "it is a movie larger than the player can take",
     [](const ScratchDir& dir, const auto&) {
         auto p = (dir.path() / "wide.mov");
         // A width of 33000 is above 32767, the largest value a signed 16-bit side of a Rect can
         // hold. The height of 16 and the single frame keep the file small.
         const testsupport::CommandResult made = testsupport::runCommand(
             {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=size=33000x16:d=0.1",
              "-frames:v", "1", "-c:v", "png", p.string()});
         EXPECT_EQ(made.exitCode, 0) << made.err;
         return p;
     }},
    {"Wav", badFileFormat, "it is a WAV file, which the player cannot read",
     [](const ScratchDir& dir, const auto&) {
         // The explicit -f wav overrides the .mov ending, so the player has to tell the kind from
         // the contents.
         return madeByFfmpeg(dir.path() / "sound.mov", {"-f", "lavfi", "-i", "sine=duration=0.5", "-f", "wav"});
     }},
    {"Png", badFileFormat, "it is a PNG picture, which the player cannot read",
     [](const ScratchDir& dir, const auto&) {
         return madeByFfmpeg(dir.path() / "still.mov",
                             {"-f", "lavfi", "-i", "color=size=32x32", "-frames:v", "1", "-c:v", "png", "-f", "image2pipe"});
     }},
    {"SubtitlesAlone", invalidMovie, "it has no picture or sound track the player can decode",
     [](const ScratchDir& dir, const auto&) {
         const auto subtitles = dir.path() / "words.srt";
         writeFile(subtitles, "1\n00:00:00,000 --> 00:00:01,000\nWords alone.\n");
         // The result is a sound container with a text track alone, so the refusal is about its
         // tracks and not about damage.
         return madeByFfmpeg(dir.path() / "words.mov", {"-i", subtitles.string(), "-c:s", "mov_text"});
     }},
    {"UnknownPictureCodec", badImageDescription, "it has a picture track the player cannot decode (zzzz)",
     [](const ScratchDir& dir, const auto& good) {
         auto p = (dir.path() / "zzzz.mov");
         std::string bytes = readFile(good);
         const std::size_t at = bytes.find("avc1");
         EXPECT_NE(at, std::string::npos);
         // Four letters replace four, so box sizes and chunk offsets stay true and only the
         // codec's name is unknown.
         bytes.replace(at, 4, "zzzz");
         writeFile(p, bytes);
         return p;
     }},
    {"StalledReads", readErr, "it took longer than 5 s to read",
     [](const ScratchDir& dir, const auto& good) {
         auto p = (dir.path() / "slow.mov");
         // An undamaged copy: the stall set up by the test is the only thing that keeps it from
         // opening.
         std::filesystem::copy_file(good, p);
         return p;
     },
     Reads::Stalled},
};

INSTANTIATE_TEST_SUITE_P(Table, BadFiles, ::testing::ValuesIn(kBadCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// What no file made here reaches: a container under FFmpeg's own name, a failing disk, memory
// running out, and a result that says nothing more.
TEST(OpenFailureTexts, SayWhatNoFileHereShows)
{
    using media::Failure;
    using media::FailureKind;
    // The failures are built by hand and go straight to describeFailure, with no file opened. The
    // third field is a name the text quotes, as with "tta", and the fourth a detail it puts in
    // brackets, as with "Input/output error".
    const std::pair<Failure, const char*> cases[] = {
        {{badFileFormat, FailureKind::UnreadContainer, "tta", {}},
         "it is a file of the kind FFmpeg calls \"tta\", which the player cannot read"},
        {{invalidMovie, FailureKind::ReadFailed, {}, "Input/output error"}, "it could not be read (Input/output error)"},
        {{memFullErr, FailureKind::OutOfMemory, {}, {}}, "there was not enough memory to open it"},
        {{paramErr, FailureKind::Other, {}, {}}, "the player cannot open it"},
    };
    for (const auto& [failure, says] : cases)
        EXPECT_EQ(media::describeFailure(failure), says);
}

} // namespace
