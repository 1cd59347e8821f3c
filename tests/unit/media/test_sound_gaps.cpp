// Sound whose timestamps jump ahead part-way, as a plain ffmpeg filter makes it: a gap inside the
// movie is heard as silence with the sound after it at its place, and sound placed past the
// movie's end is never waited for. However far the jump, the silence costs no more memory than a
// short one: each movie plays in a child of this program whose memory is limited well below what
// the gap's whole silence would take (3.8 GB for 20,000 seconds).

#include "MovieFixture.h"
#include "SoundRecording.h"
#include "media/AudioPlayer.h"
#include "media/Playback.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/resource.h>

using namespace mediatest;

namespace {

constexpr double kJumpSeconds = 0.5; // where the sound's timestamps jump
constexpr int kTone = 8192;          // a quarter of full scale
constexpr int kHeard = kTone / 10;
// The tone crosses the threshold within a few samples of its start and end; a millisecond
// covers that and the rounding of Matroska's millisecond timestamps.
constexpr double kToleranceSamples = kRecordingRate / 1000.0;
constexpr std::chrono::seconds kDeadline{30};
// Far more than the player needs, far less than one gap's silence.
constexpr rlim_t kAddressSpaceBytes = rlim_t{3} << 30;
constexpr std::size_t kLargestAllocationMegabytes = 1024;

struct JumpCase {
    const char* name;
    double gapSeconds;
    double pictureSeconds; // 0: a movie of sound alone, as long as its timestamps reach
    double listenSeconds;  // how much of the movie is played
    bool soundAfterTheGap; // the sound after the jump lies inside the movie
};

void PrintTo(const JumpCase& c, std::ostream* out)
{
    *out << c.name;
}

// A 440 Hz tone in 10 ms frames, the frames from kJumpSeconds on stamped gapSeconds later; the
// tone ends with the picture where there is one.
std::string makeJumpMovie(const ScratchDir& dir, const JumpCase& c)
{
    const std::string movie = dir.file("jump.mkv");
    const double toneSeconds = c.pictureSeconds > 0 ? c.pictureSeconds - c.gapSeconds : 2;
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y"};
    if (c.pictureSeconds > 0)
        argv.insert(argv.end(), {"-f", "lavfi", "-i",
                                 "color=c=black:s=160x120:r=25:d=" + std::to_string(c.pictureSeconds)});
    argv.insert(
        argv.end(),
        {"-f", "lavfi", "-i",
         "aevalsrc=0.25*sin(2*PI*440*t):s=48000:n=480:d=" + std::to_string(std::max(toneSeconds, 1.0)), "-af",
         "asetpts=PTS+gte(T\\," + std::to_string(kJumpSeconds) + ")*" + std::to_string(c.gapSeconds) + "/TB",
         "-c:v", "mjpeg", "-c:a", "pcm_s16le", movie});
    const testsupport::CommandResult made = testsupport::runCommand(argv);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return movie;
}

// In the child: runs the body under the limit and exits with its verdict, its failures written
// where the parent's message shows them.
template <typename Body> [[noreturn]] void runWithLimitedMemory(const Body& body)
{
#ifndef __SANITIZE_ADDRESS__
    const rlimit limit{kAddressSpaceBytes, kAddressSpaceBytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("setrlimit");
        std::_Exit(2);
    }
#endif
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        body();
    }
    bool failed = false;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        failed = failed || result.failed();
        std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?",
                     result.line_number(), result.message());
    }
    // What the child's sound driver wrote; the test's main would remove it on return.
    if (const char* recording = std::getenv("SDL_DISKAUDIOFILE"))
        std::filesystem::remove(recording);
    std::fflush(nullptr);
    std::_Exit(failed ? 1 : 0);
}

// Runs the body in a child of this program whose memory is limited, and expects it to pass
// there. The child runs the test again from its start (gtest's threadsafe death tests), so the
// body makes its own fixtures.
template <typename Body> void expectPassesWithLimitedMemory(const Body& body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer reserves terabytes of address space for its shadow memory, so the child gets
    // the sanitizer's own limit on a single allocation instead, read when it starts.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string limited = std::string(options ? options : "") +
                                ":max_allocation_size_mb=" + std::to_string(kLargestAllocationMegabytes);
    setenv("ASAN_OPTIONS", limited.c_str(), 1);
#endif
    EXPECT_EXIT(runWithLimitedMemory(body), ::testing::ExitedWithCode(0), "");
}

class SoundAfterAJump : public ::testing::TestWithParam<JumpCase> {};

TEST_P(SoundAfterAJump, PlaysWithSilenceInTheGapAndTheSoundAfterItAtItsPlace)
{
    const JumpCase c = GetParam();
    expectPassesWithLimitedMemory([&] {
        ScratchDir dir;
        const std::string path = makeJumpMovie(dir, c);
        Opened opened = openMovie(path);
        ASSERT_EQ(opened.error, noErr);
        media::Playback& playback = *opened.movie->playback;
        SoundRecording recording;
        playback.play();
        // Played to the movie's end, or for as long as the case listens.
        const bool played = recording.waitUntil(
            [&](const std::vector<std::int16_t>& left) {
                playback.idle();
                const auto first = firstWithin(left, 0, kHeard);
                return !playback.playing() ||
                       (first &&
                        left.size() > *first + static_cast<std::size_t>(c.listenSeconds * kRecordingRate));
            },
            kDeadline);
        DisposeMovie(opened.movie);
        ASSERT_TRUE(played) << "the movie did not play through";

        const std::vector<std::int16_t> left = recording.left();
        const auto first = firstWithin(left, 0, kHeard);
        ASSERT_TRUE(first) << "no sound";
        const double jump = *first + kJumpSeconds * kRecordingRate;
        const auto lastBefore = lastWithin(
            left, static_cast<std::size_t>(jump + kRecordingRate * c.gapSeconds / 2), kHeard, 32768);
        ASSERT_TRUE(lastBefore);
        EXPECT_NEAR(static_cast<double>(*lastBefore), jump, kToleranceSamples)
            << "the tone stops at the jump";
        const auto after = firstWithin(left, *lastBefore + 1, kHeard);
        if (c.soundAfterTheGap) {
            ASSERT_TRUE(after) << "no sound after the gap";
            EXPECT_NEAR(static_cast<double>(*after), jump + c.gapSeconds * kRecordingRate, kToleranceSamples);
        } else {
            EXPECT_FALSE(after) << "sound at " << (*after - *first) / double{kRecordingRate} << " s";
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Movies, SoundAfterAJump,
                         ::testing::Values(JumpCase{"GapInsideTheMovie", 1, 3, 3, true},
                                           JumpCase{"JumpFarPastThePicture", 20000, 2, 2, false},
                                           // The movie is as long as its sound's timestamps reach,
                                           // so the gap is silence to be heard, a piece at a time.
                                           JumpCase{"SoundAloneAcrossALongGap", 20000, 0, 1.5, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Sound past the movie's end is not sound: the worker gives what lies before it and no silence
// for the gap, while a gap inside the movie is filled to the sample.
TEST(SoundAfterAJumpQueued, SilenceFillsAGapInsideTheMovieAndNothingOneBeyondIt)
{
    expectPassesWithLimitedMemory([] {
        struct Queued {
            JumpCase movie;
            double queuedSeconds;
        };
        for (const Queued& c :
             {Queued{{"inside", 1, 3, 3, true}, 3.0}, Queued{{"beyond", 20000, 2, 2, false}, kJumpSeconds}}) {
            ScratchDir dir;
            auto file = media::MediaFile::open(makeJumpMovie(dir, c.movie));
            ASSERT_TRUE(file.ok());
            const int soundTrack = 1;
            auto sound = media::AudioPlayer::create(file.take(), soundTrack, 0, c.movie.pictureSeconds);
            ASSERT_NE(sound, nullptr);
            sound->start(0);
            SoundRecording recording;
            EXPECT_TRUE(recording.waitUntil([&](const auto&) { return sound->queuedToTheEnd(); }, kDeadline))
                << c.movie.name << ": the worker still gives sound after " << sound->queuedSeconds() << " s";
            EXPECT_NEAR(sound->queuedSeconds(), c.queuedSeconds, 2.0 / kRecordingRate) << c.movie.name;
            sound->stop();
        }
    });
}

} // namespace
