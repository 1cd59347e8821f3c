// Movies from the world and from an attacker: odd sizes, decode-order-only containers, pixels
// that are not square, pictures larger than the screen, sound alone, reads that stall, and files
// crafted to make the toolbox overflow, allocate without bound or spin.

#include "MovieFixture.h"
#include "QuickTimeBoxes.h"

#include "media/Controller.h"
#include "media/Decoding.h"
#include "media/MediaFile.h"
#include "media/MovieDiagnostics.h"
#include "media/MovieOpening.h"
#include "media/Workers.h"
#include "window/MessageWindow.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <future>
#include <numeric>
#include <thread>
#include <sys/resource.h>

using namespace mediatest;

namespace {

void ffmpeg(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"ffmpeg", "-v", "error", "-nostdin", "-y"});
    const testsupport::CommandResult result = testsupport::runCommand(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

// A one-second H.264 movie stored as fragments, written to path; its boxes, for a test to damage.
std::vector<Box> fragmentedMovie(const ScratchDir& dir, const std::string& path)
{
    const auto source = makeMovie(dir, "s.mov", {"--codec", "h264", "--size", "160x120", "--seconds", "1"});
    ffmpeg({"-i", source.string(), "-c", "copy", "-movflags", "frag_keyframe+empty_moov", path});
    return parseBoxes(readFile(path));
}

// Opened through the toolbox's own load, keeping hold of the file to make its reads misbehave.
struct LoadedMovie {
    std::shared_ptr<media::MediaFile> file;
    std::unique_ptr<MovieRecord> movie;
};

LoadedMovie load(const std::string& path)
{
    LoadedMovie loaded;
    auto file = media::MediaFile::open(path);
    if (!file.ok())
        return loaded;
    loaded.file = file.take();
    auto movie = MovieRecord::load(loaded.file);
    if (movie.ok())
        loaded.movie = movie.take();
    return loaded;
}

// Widths that are not a multiple of sixteen, where swscale's vector code stores whole blocks past
// the end of a row; the valgrind run of this suite sees any byte written outside the picture.
class OddWidths : public ::testing::TestWithParam<int> {};

TEST_P(OddWidths, ConvertInsideThePictureAndShowTheRightFrame)
{
    ScratchDir dir;
    const int width = GetParam();
    const auto path = makeMovie(dir, "w.mov", {"--codec", "h264", "--size", std::to_string(width) + "x120", "--frames",
                                               "3", "--no-audio"});
    const Opened opened = openMovie(path.string());
    ASSERT_EQ(opened.error, noErr);
    opened.movie->playback->stepFrames(2);
    EXPECT_EQ(shownFrameNumber(opened.movie), 2);
    EXPECT_EQ(opened.movie->playback->picture().width(), width);
    DisposeMovie(opened.movie);
}

INSTANTIATE_TEST_SUITE_P(Table, OddWidths,
                         ::testing::Values(190, 568, 570, 572, 584, 600, 700, 712, 1000, 1004, 1016));

// AVI stamps packets in decode order, and MPEG-4 with B-frames holds each frame back by one.
TEST(DecodeOrderContainers, AviWithBFramesShowsEveryFrameByItsNumber)
{
    ScratchDir dir;
    const auto source = makeMovie(dir, "s.mov", {"--codec", "raw", "--size", "320x240", "--frames", "40", "--no-audio"});
    const std::string avi = dir.file("b.avi");
    ffmpeg({"-i", source.string(), "-c:v", "mpeg4", "-bf", "2", "-g", "12", "-q:v", "2", avi});
    const Opened opened = openMovie(avi);
    ASSERT_EQ(opened.error, noErr);
    media::Playback& playback = *opened.movie->playback;
    EXPECT_EQ(playback.frameCount(), 40);
    EXPECT_EQ(shownFrameNumber(opened.movie), 0);
    for (const int frame : {1, 2, 3, 13, 39, 24, 12, 11, 0}) {
        playback.seekSeconds(frame / 25.0, true);
        EXPECT_EQ(shownFrameNumber(opened.movie), frame);
    }
    playback.seekSeconds(11 / 25.0, true);
    playback.stepFrames(1);
    EXPECT_EQ(shownFrameNumber(opened.movie), 12);
    playback.stepFrames(-1);
    playback.stepFrames(-1);
    EXPECT_EQ(shownFrameNumber(opened.movie), 10);
    DisposeMovie(opened.movie);
}

TEST(PixelAspect, AMovieOfWidePixelsHasItsDisplaySizeAsItsBox)
{
    ScratchDir dir;
    const auto source = makeMovie(dir, "s.mov", {"--codec", "h264", "--size", "720x576", "--frames", "2", "--no-audio"});
    const std::string wide = dir.file("wide.mp4");
    ffmpeg({"-i", source.string(), "-c", "copy", "-aspect", "4:3", wide});
    const Opened opened = openMovie(wide);
    ASSERT_EQ(opened.error, noErr);
    Rect box;
    GetMovieBox(opened.movie, &box);
    EXPECT_EQ(box.right - box.left, 768);
    EXPECT_EQ(box.bottom - box.top, 576);
    const QImage picture = opened.movie->playback->picture();
    ASSERT_EQ(picture.size(), QSize(768, 576));
    // What every player shows: FFmpeg's own decode, scaled to the display size by the same filter.
    const testsupport::CommandResult reference = testsupport::runCommand(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", wide, "-vf", "scale=768:576:flags=bicubic+full_chroma_int,format=bgra",
         "-frames:v", "1", "-f", "rawvideo", "-"});
    ASSERT_EQ(reference.out.size(), std::size_t{768} * 576 * 4) << reference.err;
    int different = 0;
    for (int y = 0; y < 576; ++y)
        for (int x = 0; x < 768; ++x) {
            const auto* bgra = reinterpret_cast<const unsigned char*>(reference.out.data()) + (y * 768 + x) * 4;
            different += picture.pixel(x, y) != qRgb(bgra[2], bgra[1], bgra[0]);
        }
    EXPECT_EQ(different, 0);
    DisposeMovie(opened.movie);
}

// The controller on a movie in a real (offscreen) window, as the player sets it up.
class ControllerOnScreen : public ::testing::Test {
protected:
    Rect boundsFor(const std::string& path)
    {
        m_port = AssociatePort(m_window.handle(), nullptr, 0);
        SetPortCurrent(m_port, nullptr);
        const Opened opened = openMovie(path);
        EXPECT_EQ(opened.error, noErr);
        m_movie = opened.movie;
        Rect box;
        GetMovieBox(m_movie, &box);
        m_controller = NewMovieController(m_movie, &box, mcTopLeftMovie);
        Rect bounds;
        MCGetControllerBoundsRect(m_controller, &bounds);
        return bounds;
    }
    void TearDown() override
    {
        DisposeMovieController(m_controller);
        DisposeMovie(m_movie);
        EndPortAssociation(m_port);
    }

    ScratchDir m_dir;
    MessageWindow m_window;
    CGrafPtr m_port = nullptr;
    Movie m_movie = nullptr;
    MovieController m_controller = nullptr;
};

TEST_F(ControllerOnScreen, AMovieLargerThanTheScreenOpensWithinItKeepingItsProportions)
{
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    const int width = (screen.width() + 400) / 16 * 16;
    const int height = width * 9 / 16 / 2 * 2;
    const auto path = makeMovie(m_dir, "big.mov", {"--codec", "mjpeg", "--size", std::to_string(width) + "x" +
                                                   std::to_string(height), "--frames", "2", "--no-audio"});
    const Rect bounds = boundsFor(path.string());
    EXPECT_LE(bounds.right, screen.width());
    EXPECT_LE(bounds.bottom, screen.height());
    const int movieHeight = bounds.bottom - media::ControllerBar::kHeight;
    EXPECT_NEAR(static_cast<double>(bounds.right) / movieHeight, static_cast<double>(width) / height, 0.02);
}

TEST_F(ControllerOnScreen, SoundAloneGetsTheBarAsWideAsAnEmptyDocument)
{
    const std::string path = m_dir.file("tone.m4a");
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", path});
    const Rect bounds = boundsFor(path);
    EXPECT_EQ(bounds.right, 320);
    EXPECT_EQ(bounds.bottom, media::ControllerBar::kHeight);
}

// Reads that fail for a while (a network filesystem timing out) lose frames only until asked again.
TEST(StalledReads, AFrameLostToAFailingReadComesWhenReadsRecover)
{
    ScratchDir dir;
    // Raw frames, so that every frame is a read of its own past FFmpeg's buffer.
    const auto path = makeMovie(dir, "m.mov", {"--codec", "raw", "--size", "320x240", "--frames", "90", "--no-audio"});
    LoadedMovie loaded = load(path.string());
    ASSERT_TRUE(loaded.movie);
    media::Playback& playback = *loaded.movie->playback;
    loaded.file->setReadFault(media::ReadFault::Fail);
    playback.seekSeconds(70 / 25.0, true);
    EXPECT_NE(shownFrameNumber(loaded.movie.get()), 70);
    loaded.file->setReadFault(media::ReadFault::None);
    playback.seekSeconds(70 / 25.0, true);
    EXPECT_EQ(shownFrameNumber(loaded.movie.get()), 70);
    playback.stepFrames(1);
    EXPECT_EQ(shownFrameNumber(loaded.movie.get()), 71);
}

TEST(StalledReads, DisposingAMovieDoesNotWaitForReadsThatHang)
{
    ScratchDir dir;
    const auto path = makeMovie(dir, "m.mov", {"--codec", "raw", "--size", "320x240", "--frames", "90"});
    LoadedMovie loaded = load(path.string());
    ASSERT_TRUE(loaded.movie);
    StartMovie(loaded.movie.get()); // the sound's worker opens its track and reads ahead
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    loaded.file->setReadFault(media::ReadFault::Hold);
    loaded.movie->playback->seekSeconds(80 / 25.0, false); // the picture's worker now hangs in a read
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto disposed = std::async(std::launch::async, [&] { loaded.movie.reset(); });
    // Disposing must finish while the reads still hang; only then are they let go. A dispose
    // that waited for a read would wait here for ever, so a minute is a generous bound.
    const bool finished = disposed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // And the workers end, each with its hold on the file, though the reads still hang:
    // disposing cancels the reads that wait.
    const std::size_t running = media::workers::joinUntil(std::chrono::steady_clock::now() + std::chrono::seconds(20));
    const long holders = loaded.file.use_count();
    loaded.file->setReadFault(media::ReadFault::None);
    EXPECT_TRUE(finished);
    EXPECT_EQ(running, 0u);
    EXPECT_EQ(holders, 1) << "workers still held in a read after the movie was disposed";
}

// Exit waits for the workers whose owners have let them go, and no longer than it said; a
// worker still held by its owner (a movie never disposed) is not waited for.
TEST(Workers, RetiredWorkersAreJoinedAndWaitedForUntilTheDeadline)
{
    using std::chrono::steady_clock;
    ASSERT_EQ(media::workers::joinUntil(steady_clock::now() + std::chrono::seconds(20)), 0u);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ended{0};
    for (int i = 0; i < 3; ++i)
        media::workers::start([&ended] { ++ended; }).retire();
    media::workers::Worker held = media::workers::start([released, &ended] {
        released.wait();
        ++ended;
    });
    const auto began = steady_clock::now();
    EXPECT_EQ(media::workers::joinUntil(began + std::chrono::seconds(20)), 0u) << "an owned worker was waited for";
    EXPECT_LT(steady_clock::now() - began, std::chrono::seconds(20));
    EXPECT_EQ(ended, 3);
    held.retire();
    EXPECT_EQ(media::workers::joinUntil(steady_clock::now() + std::chrono::milliseconds(300)), 1u);
    release.set_value();
    EXPECT_EQ(media::workers::joinUntil(steady_clock::now() + std::chrono::seconds(20)), 0u);
    EXPECT_EQ(ended, 4);
}

// A sound track whose header claims one sample a second: the picture plays, the sound is left
// out, and nothing asks for gigabytes.
TEST(CraftedMovies, ASoundTrackAtOneHertzLeavesTheMovieSilentNotOutOfMemory)
{
    ScratchDir dir;
    const auto source = makeMovie(dir, "s.mov", {"--codec", "mjpeg", "--size", "160x120", "--frames", "25"});
    const std::string mkv = dir.file("one-hertz.mkv");
    ffmpeg({"-i", source.string(), "-c:v", "copy", "-c:a", "pcm_s16le", "-ar", "48000", "-ac", "3", mkv});
    std::string bytes = readFile(mkv);
    // Matroska's SamplingFrequency: id B5, an eight-byte float, 48000.0.
    const std::string rate = std::string("\xB5\x88", 2) + be64(0x40E7700000000000ull);
    const std::size_t at = bytes.find(rate);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + 2, 8, be64(0x3FF0000000000000ull)); // 1.0
    writeFile(mkv, bytes);

    const Opened opened = openMovie(mkv);
    ASSERT_EQ(opened.error, noErr);
    StartMovie(opened.movie);
    for (int i = 0; i < 50; ++i) {
        opened.movie->playback->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    DisposeMovie(opened.movie);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss, 2L << 20) << "kilobytes at most, ever";
}

// A fragment whose decode time is 0x8000000000000001: every time is measured from the first
// frame, and that difference must not overflow (the sanitized build would stop on it).
TEST(CraftedMovies, AFragmentTimeNearTheEndOfTheRangeIsRefusedOrTimedSanely)
{
    ScratchDir dir;
    const auto source = makeMovie(dir, "s.mov", {"--codec", "h264", "--size", "160x120", "--frames", "50", "--gop",
                                                 "10", "--no-audio"});
    const std::string fragmented = dir.file("f.mp4");
    ffmpeg({"-i", source.string(), "-c", "copy", "-movflags", "frag_keyframe+empty_moov", fragmented});
    std::vector<Box> boxes = parseBoxes(readFile(fragmented));
    std::vector<Box*> times = findAll(boxes, "tfdt");
    ASSERT_GE(times.size(), 2u);
    ASSERT_EQ(times[1]->payload[0], 1) << "a 64-bit tfdt";
    times[1]->payload.replace(4, 8, be64(0x8000000000000001ull));
    writeFile(fragmented, writeBoxes(boxes));

    const Opened opened = openMovie(fragmented);
    if (opened.error != noErr)
        return; // refused cleanly
    EXPECT_GE(GetMovieDuration(opened.movie), 0);
    opened.movie->playback->seekSeconds(1.0, true);
    EXPECT_GE(GetMovieDiagnostics(opened.movie).currentSeconds, 0.0);
    DisposeMovie(opened.movie);
}

// A fragmented movie whose first track has lost its header: FFmpeg parses it for seconds
// without reading a byte, which no read deadline stops. The open gives up at its deadline (here
// a short one, so that the test does not depend on how fast the machine parses).
TEST(CraftedMovies, AHeaderThatTakesSecondsToParseIsGivenUpAtTheDeadline)
{
    ScratchDir dir;
    const std::string fragmented = dir.file("f.mp4");
    std::vector<Box> boxes = fragmentedMovie(dir, fragmented);
    Box* header = findBox(boxes, "moov/trak/tkhd");
    ASSERT_TRUE(header);
    header->type = "free";
    writeFile(fragmented, writeBoxes(boxes));

    auto file = media::MediaFile::open(fragmented);
    ASSERT_TRUE(file.ok());
    auto opened = media::openMovieWithin(file.take(), std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), readErr);
    EXPECT_EQ(opened.failure().kind, media::FailureKind::Deadline);
}

// An edit list of tens of thousands of one-tick edits: FFmpeg would rebuild the track's index
// once for each in a header parse that no deadline stops, and a person waiting on File > Open
// would see it refused while the work went on. Past the bound the edits are damage: the movie
// opens with its frames as they are, every one of them shown in turn.
TEST(CraftedMovies, AnEditListOfSixtyThousandEditsOpensWithItsFramesAsTheyAre)
{
    constexpr std::uint32_t kEdits = 60000;
    constexpr int kFrames = 36;
    ScratchDir dir;
    const auto source = makeMovie(dir, "s.mov", {"--codec", "h264", "--size", "160x120", "--frames",
                                                 std::to_string(kFrames), "--no-audio"});
    std::vector<Box> boxes = parseBoxes(readFile(source.string()));
    Box* track = findBox(boxes, "moov/trak");
    ASSERT_TRUE(track);
    std::string list = be32(0) + be32(kEdits);
    for (std::uint32_t edit = 0; edit < kEdits; ++edit)
        list += be32(1) + be32(edit % 1000) + be32(0x00010000); // one tick of the movie each, at rate 1
    track->children.erase(std::remove_if(track->children.begin(), track->children.end(),
                                         [](const Box& box) { return box.type == "edts"; }),
                          track->children.end());
    track->children.insert(track->children.begin() + 1, Box{"edts", {}, {Box{"elst", list, {}, false}}, true});
    const std::string edited = dir.file("edits.mov");
    writeFile(edited, writeBoxes(boxes));

    const Opened opened = openMovie(edited);
    ASSERT_EQ(opened.error, noErr);
    media::Playback& playback = *opened.movie->playback;
    EXPECT_EQ(playback.frameCount(), kFrames);
    std::vector<int> shown{shownFrameNumber(opened.movie).value_or(-1)};
    for (int step = 1; step < kFrames; ++step) {
        playback.stepFrames(1);
        shown.push_back(shownFrameNumber(opened.movie).value_or(-1));
    }
    std::vector<int> every(kFrames);
    std::iota(every.begin(), every.end(), 0);
    EXPECT_EQ(shown, every);
    DisposeMovie(opened.movie);
}

// A fragment whose run of samples claims 0x01FFFFFF of them, in a file of a few kilobytes: FFmpeg
// would allocate index entries for all of them (1.1 GB) in each demuxer of the file. The claim
// is refused as damage before FFmpeg reads it.
TEST(CraftedMovies, AFragmentClaimingMoreSamplesThanTheFileHasBytesIsRefusedAsDamaged)
{
    ScratchDir dir;
    const std::string fragmented = dir.file("f.mp4");
    std::vector<Box> boxes = fragmentedMovie(dir, fragmented);
    Box* run = findBox(boxes, "moof/traf/trun");
    ASSERT_TRUE(run);
    run->payload.replace(4, 4, be32(0x01FFFFFF));
    writeFile(fragmented, writeBoxes(boxes));

    const Opened opened = openMovie(fragmented);
    EXPECT_EQ(opened.movie, nullptr);
    auto file = media::MediaFile::open(fragmented);
    ASSERT_TRUE(file.ok());
    auto refused = media::openMovieWithin(file.take(), std::chrono::steady_clock::now() + media::kOpenDeadline);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().kind, media::FailureKind::Damaged);
    EXPECT_NE(refused.failure().detail.find("33554431 samples"), std::string::npos) << refused.failure().detail;
}

// Two picture tracks, the first (the default one, which the best-stream choice picks) with its
// decoder's parameter set destroyed: the movie's picture is the second track, which decodes.
TEST(CraftedMovies, APictureTrackThatWillNotDecodeGivesWayToTheNextOne)
{
    ScratchDir dir;
    const auto big =
        makeMovie(dir, "a.mov", {"--codec", "h264", "--size", "320x240", "--frames", "10", "--no-audio"});
    const auto small =
        makeMovie(dir, "b.mov", {"--codec", "h264", "--size", "160x120", "--frames", "10", "--no-audio"});
    const std::string both = dir.file("both.mov");
    ffmpeg({"-i", big.string(), "-i", small.string(), "-map", "0:v", "-map", "1:v", "-c", "copy",
            "-disposition:v:0", "default", "-disposition:v:1", "0", both});
    // The first track's decoder parameters (avcC, inside its sample description): version,
    // profile, level, sizes, then the SPS, all but its first byte made 0xff.
    std::string bytes = readFile(both);
    const std::size_t at = bytes.find("avcC");
    ASSERT_NE(at, std::string::npos);
    const std::size_t spsBytes =
        static_cast<unsigned char>(bytes[at + 10]) << 8 | static_cast<unsigned char>(bytes[at + 11]);
    bytes.replace(at + 13, spsBytes - 1, std::string(spsBytes - 1, '\xff'));
    writeFile(both, bytes);

    const Opened opened = openMovie(both);
    ASSERT_EQ(opened.error, noErr);
    EXPECT_EQ(opened.movie->playback->picture().width(), 160);
    EXPECT_EQ(shownFrameNumber(opened.movie), 0);
    DisposeMovie(opened.movie);
}

// Damage at the start of a sound file: a sync-sample table whose first entry names the eighth
// frame, a first keyframe whose bytes are lost, and a wrong first entry in the sample sizes,
// which shifts every later frame of its chunk; and fragments in reverse order. The frame table
// keeps its start, and the movie starts at the first group that decodes.
TEST(CraftedMovies, ADamagedFirstEntryOrKeyframeLeavesTheRestOfTheMovieToPlay)
{
    ScratchDir dir;
    const auto source = makeMovie(dir, "s.mov", {"--codec", "h264", "--size", "160x120", "--frames", "60", "--gop",
                                                 "10", "--no-audio"});
    const std::string bytes = readFile(source.string());
    const auto damaged = [&](const std::string& name, const auto& damage) {
        std::vector<Box> boxes = parseBoxes(bytes);
        std::string file = writeBoxes(boxes);
        damage(boxes, file);
        writeFile(dir.file(name), file);
        return dir.file(name);
    };
    const std::string syncTable = damaged("stss.mov", [](std::vector<Box>& boxes, std::string& file) {
        Box* sync = findBox(boxes, "moov/trak/mdia/minf/stbl/stss");
        ASSERT_TRUE(sync);
        sync->payload.replace(8, 4, be32(8));
        file = writeBoxes(boxes);
    });
    const std::string keyframe = damaged("key.mov", [](std::vector<Box>& boxes, std::string& file) {
        const Box* offsets = findBox(boxes, "moov/trak/mdia/minf/stbl/stco");
        const Box* sizes = findBox(boxes, "moov/trak/mdia/minf/stbl/stsz");
        ASSERT_TRUE(offsets && sizes);
        const std::uint32_t at = readBe32(offsets->payload, 8);
        const std::uint32_t size = readBe32(sizes->payload, 12);
        file.replace(at, size, std::string(size, '\xff'));
    });
    // The movie's one chunk becomes two of 30 frames, as a camera's file has them, and the first
    // frame's size is 100 bytes too many: its chunk's three groups are lost, the fourth plays.
    const std::string sampleSize = damaged("stsz.mov", [](std::vector<Box>& boxes, std::string& file) {
        Box* toChunk = findBox(boxes, "moov/trak/mdia/minf/stbl/stsc");
        Box* offsets = findBox(boxes, "moov/trak/mdia/minf/stbl/stco");
        Box* sizes = findBox(boxes, "moov/trak/mdia/minf/stbl/stsz");
        ASSERT_TRUE(toChunk && offsets && sizes);
        ASSERT_EQ(readBe32(offsets->payload, 4), 1u);
        std::uint32_t second = readBe32(offsets->payload, 8);
        for (std::size_t frame = 0; frame < 30; ++frame)
            second += readBe32(sizes->payload, 12 + 4 * frame);
        offsets->payload = be32(0) + be32(2) + offsets->payload.substr(8, 4) + be32(second);
        toChunk->payload = be32(0) + be32(1) + be32(1) + be32(30) + be32(1);
        sizes->payload.replace(12, 4, be32(readBe32(sizes->payload, 12) + 100));
        file = writeBoxes(boxes);
    });
    // Fragments stored last first: the demuxer leaves out each one that goes back in time, and
    // what is left, the first in the file, is the movie.
    const std::string fragmented = dir.file("fragments.mp4");
    ffmpeg({"-i", source.string(), "-c", "copy", "-movflags", "+frag_keyframe+empty_moov+default_base_moof", fragmented});
    std::vector<Box> top = parseBoxes(readFile(fragmented));
    const auto firstFragment = std::find_if(top.begin(), top.end(), [](const Box& box) { return box.type == "moof"; });
    const auto lastData = std::find_if(top.rbegin(), top.rend(), [](const Box& box) { return box.type == "mdat"; });
    ASSERT_NE(firstFragment, top.end());
    ASSERT_EQ((lastData.base() - firstFragment) % 2, 0);
    for (auto low = firstFragment, high = lastData.base() - 2; low < high; low += 2, high -= 2)
        std::swap_ranges(low, low + 2, high);
    const std::string reversed = dir.file("reversed.mp4");
    writeFile(reversed, writeBoxes(top));
    struct Case {
        std::string path;
        std::vector<int> shown; // stepping from the first frame shown to the last
    };
    std::vector<int> all(60);
    std::iota(all.begin(), all.end(), 0);
    const Case cases[] = {{syncTable, all},
                          {keyframe, std::vector<int>(all.begin() + 10, all.end())},
                          {sampleSize, std::vector<int>(all.begin() + 30, all.end())},
                          {reversed, std::vector<int>(all.begin() + 50, all.end())}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Opened opened = openMovie(c.path);
        ASSERT_EQ(opened.error, noErr);
        media::Playback& playback = *opened.movie->playback;
        std::vector<int> shown{shownFrameNumber(opened.movie).value_or(-1)};
        while (playback.currentFrame() < playback.frameCount() - 1) {
            playback.stepFrames(1);
            shown.push_back(shownFrameNumber(opened.movie).value_or(-1));
        }
        EXPECT_EQ(std::vector<int>(shown.end() - static_cast<long>(c.shown.size()), shown.end()), c.shown);
        EXPECT_EQ(shown.front(), c.shown.front());
        DisposeMovie(opened.movie);
    }
}

// A good movie whose reads all come after the deadline: the demuxer refuses each, and the open
// then fails as if the file were no movie at all. The deadline is what it reports.
TEST(CraftedMovies, AGoodMovieReadAfterTheDeadlineIsRefusedForTheDeadline)
{
    ScratchDir dir;
    const auto movie = makeMovie(dir, "m.mov", {"--codec", "h264", "--size", "160x120", "--seconds", "1"});
    auto file = media::MediaFile::open(movie.string());
    ASSERT_TRUE(file.ok());
    auto opened = media::openMovieWithin(file.take(), std::chrono::steady_clock::now());
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), readErr);
    EXPECT_EQ(opened.failure().kind, media::FailureKind::Deadline);
}

// A keyframe of a few bytes that claims 13157x13156 pixels, found by the fuzzer: the decoder
// refuses it before allocating a picture (it held 1.6 GB in several such buffers at once).
TEST(CraftedMovies, AKeyframeClaimingAHundredMillionPixelsIsRefusedBeforeAnyIsAllocated)
{
    const Opened opened = openMovie(FUZZ_CORPUS_DIR "/movie/vp8-keyframe-13157x13156.large.webm");
    EXPECT_EQ(opened.error, badImageDescription);
    EXPECT_EQ(opened.movie, nullptr);
}

// Huge pictures: the frames kept for stepping stay within the budget, however many are stepped;
// a frame larger than the whole budget is kept alone.
TEST(CraftedMovies, DecodedFramesOfEightThousandPixelsStayWithinTheBudget)
{
    const std::int64_t oneFrameAtMost = std::int64_t{8192} * 8192 * 2; // 4:2:0 takes 1.5 bytes a pixel
    ScratchDir dir;
    const std::string huge = dir.file("huge.mov");
    ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=8192x8192:r=10", "-frames:v", "12", "-c:v", "mjpeg", "-q:v", "31",
            huge});
    const Opened opened = openMovie(huge);
    ASSERT_EQ(opened.error, noErr);
    media::Playback& playback = *opened.movie->playback;
    for (int step = 0; step < 10; ++step) {
        playback.stepFrames(1);
        EXPECT_LE(playback.decodedBytes(), std::max(media::kFrameCacheBudgetBytes, oneFrameAtMost));
    }
    EXPECT_EQ(playback.currentFrame(), 10);
    DisposeMovie(opened.movie);
}

// A decoder's frames are counted in bytes: large pictures get fewer threads, and one that a single
// thread could not decode within the bound is refused before any is decoded. (An 8192x8192 4:4:4
// 12-bit HEVC movie of 36 KB took 2.7 GB.)
TEST(DecoderMemory, LargePicturesGetFewerThreadsAndThoseBeyondTheBoundAreRefused)
{
    struct Case {
        AVCodecID codec;
        AVPixelFormat format;
        int side;
        int threads; // 0: refused
    };
    const Case cases[] = {
        {AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 1080, 4},
        {AV_CODEC_ID_HEVC, AV_PIX_FMT_YUV420P, 4096, 4},
        {AV_CODEC_ID_HEVC, AV_PIX_FMT_YUV420P, 8192, 1},   // 96 MB a frame, three kept for reference
        {AV_CODEC_ID_HEVC, AV_PIX_FMT_YUV444P12, 8192, 0}, // 384 MB a frame
        {AV_CODEC_ID_HUFFYUV, AV_PIX_FMT_YUV422P, 4096, 4}, // no references
        {AV_CODEC_ID_PRORES, AV_PIX_FMT_YUV444P12, 8192, 0}, // the frame handed out and two in flight
        {AV_CODEC_ID_HEVC, AV_PIX_FMT_NONE, 8192, 0},        // an unknown format counts as the largest
    };
    for (const Case& c : cases) {
        AVCodecParameters picture{};
        picture.codec_type = AVMEDIA_TYPE_VIDEO;
        picture.codec_id = c.codec;
        picture.format = c.format;
        picture.width = c.side;
        picture.height = c.side;
        const media::Result<int> threads = media::pictureDecoderThreads(picture, 4);
        SCOPED_TRACE(std::string(avcodec_get_name(c.codec)) + " " + std::to_string(c.side));
        if (c.threads == 0) {
            ASSERT_FALSE(threads.ok());
            EXPECT_EQ(threads.failure().kind, media::FailureKind::TooLarge);
            EXPECT_NE(media::describeFailure(threads.failure()).find("pictures would hold"), std::string::npos)
                << media::describeFailure(threads.failure());
        } else {
            ASSERT_TRUE(threads.ok());
            EXPECT_EQ(const_cast<media::Result<int>&>(threads).value(), c.threads);
        }
    }
}

// The refusal reaches the person opening the file, before anything is decoded.
TEST(DecoderMemory, AnEightThousandPixel12BitMovieIsRefusedAsTooLargeToDecode)
{
    ScratchDir dir;
    const std::string huge = dir.file("huge.mov");
    ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=8192x8192:r=10", "-frames:v", "1", "-c:v", "libx265", "-preset",
            "ultrafast", "-x265-params", "log-level=error", "-pix_fmt", "yuv444p12le", huge});
    auto file = media::MediaFile::open(huge);
    ASSERT_TRUE(file.ok());
    auto opened = media::openMovieWithin(file.take(), std::chrono::steady_clock::now() + media::kOpenDeadline);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.failure().kind, media::FailureKind::TooLarge);
    EXPECT_NE(opened.failure().detail.find("8192x8192"), std::string::npos) << opened.failure().detail;
}

// 400,000 frames that all point at one large sample: the container's index names every frame, so
// opening reads none of them (reading each would take minutes, far past the open's deadline).
TEST(CraftedMovies, FourHundredThousandFramesOfOneSampleOpenFromTheIndex)
{
    ScratchDir dir;
    const auto source = makeMovie(dir, "one.mov", {"--codec", "raw", "--size", "320x240", "--frames", "1", "--no-audio"});
    std::vector<Box> boxes = parseBoxes(readFile(source.string()));
    Box* table = findBox(boxes, "moov/trak/mdia/minf/stbl");
    Box* track = findBox(boxes, "moov/trak");
    ASSERT_TRUE(table && track);
    // No edit list: the one it has shows a single frame's time.
    std::erase_if(track->children, [](const Box& box) { return box.type == "edts"; });
    table = findBox(boxes, "moov/trak/mdia/minf/stbl");
    const std::uint32_t frames = 400000;
    std::uint32_t sampleBytes = 0;
    std::vector<Box> kept;
    for (Box& box : table->children) {
        if (box.type == "stsz")
            sampleBytes = readBe32(box.payload, 4) ? readBe32(box.payload, 4) : readBe32(box.payload, 12);
        if (box.type != "stss" && box.type != "ctts")
            kept.push_back(box);
    }
    ASSERT_GT(sampleBytes, 0u);
    table->children = kept;
    findBox(boxes, "moov/trak/mdia/minf/stbl/stts")->payload = be32(0) + be32(1) + be32(frames) + be32(1);
    findBox(boxes, "moov/trak/mdia/minf/stbl/stsz")->payload = be32(0) + be32(sampleBytes) + be32(frames);
    findBox(boxes, "moov/trak/mdia/minf/stbl/stsc")->payload = be32(0) + be32(1) + be32(1) + be32(1) + be32(1);
    // Every chunk starts at the one sample; the offset is known once the boxes before mdat are.
    Box* offsets = findBox(boxes, "moov/trak/mdia/minf/stbl/stco");
    ASSERT_TRUE(offsets);
    offsets->payload = be32(0) + be32(frames) + std::string(std::size_t{frames} * 4, '\0');
    std::size_t mdatAt = 0;
    for (const Box& box : boxes) {
        if (box.type == "mdat")
            break;
        mdatAt += writeBoxes({box}).size();
    }
    const std::string sample = be32(static_cast<std::uint32_t>(mdatAt + 8 + findBox(boxes, "mdat")->payload.size() - sampleBytes));
    for (std::uint32_t i = 0; i < frames; ++i)
        offsets->payload.replace(8 + std::size_t{i} * 4, 4, sample);
    writeFile(dir.file("many.mov"), writeBoxes(boxes));

    const Opened opened = openMovie(dir.file("many.mov"));
    ASSERT_EQ(opened.error, noErr);
    EXPECT_EQ(opened.movie->playback->frameCount(), static_cast<int>(frames));
    DisposeMovie(opened.movie);
}

// A composition offset that moves the first decoded frame far into the movie: frame 0 comes out
// last of its group, and the pass does not give up when a frame from far ahead comes first.
TEST(CraftedMovies, AFirstFrameThatComesOutLastOfItsGroupIsFoundInOnePass)
{
    ScratchDir dir;
    const auto source = makeMovie(dir, "b.mov", {"--codec", "h264", "--size", "160x120", "--frames", "50", "--gop",
                                                 "25", "--bframes", "2", "--no-audio"});
    std::vector<Box> boxes = parseBoxes(readFile(source.string()));
    Box* offsets = findBox(boxes, "moov/trak/mdia/minf/stbl/ctts");
    ASSERT_TRUE(offsets);
    // Split the first entry so that the first sample alone is shown 40 frames late.
    const std::uint32_t count = readBe32(offsets->payload, 8);
    const std::uint32_t offset = readBe32(offsets->payload, 12);
    const std::uint32_t frameTicks = readBe32(findBox(boxes, "moov/trak/mdia/mdhd")->payload, 12) / 25;
    std::string entries = be32(1) + be32(offset + 40 * frameTicks);
    if (count > 1)
        entries += be32(count - 1) + be32(offset);
    const std::uint32_t entryCount = readBe32(offsets->payload, 4);
    offsets->payload = offsets->payload.substr(0, 4) + be32(entryCount + (count > 1 ? 1 : 0)) + entries +
                       offsets->payload.substr(16);
    writeFile(dir.file("late.mov"), writeBoxes(boxes));

    const Opened opened = openMovie(dir.file("late.mov"));
    ASSERT_EQ(opened.error, noErr) << "FFmpeg decodes it at once, and so does the toolbox";
    const std::optional<int> first = shownFrameNumber(opened.movie);
    ASSERT_TRUE(first.has_value());
    opened.movie->playback->stepFrames(1);
    EXPECT_EQ(shownFrameNumber(opened.movie), *first + 1);
    DisposeMovie(opened.movie);
}

} // namespace
