// Sound against picture: movies with a white frame at each whole second of their picture's
// timestamps and a click at the same instant of their sound's, heard through SDL's disk driver.
// What is asserted is which frame and which sample belong to a movie time, never how soon
// anything happened: the click must lie in the recording exactly as far after the first sample
// of a start as its flash lies after the start's movie time.

#include "MovieFixture.h"
#include "SoundRecording.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <sstream>

using namespace mediatest;

namespace {

constexpr int kFps = 25;
constexpr double kSoundASeconds = 6; // quiet tone and clicks; a loud high tone after
// Levels in the recording: the quiet tone stays below the loud one, which stays below a click.
constexpr int kQuietTone = 3277;     // 0.1 of full scale
constexpr int kLoudToneLow = 8192;   // 0.25
constexpr int kLoudToneHigh = 14746; // 0.45
constexpr int kClick = 19660;        // 0.6
constexpr std::size_t kLoudToneCycleSamples = kRecordingRate / 3000;
// A click is found a few samples after it starts (its tone rises from zero); a millisecond
// covers that and the rounding of timestamps, and is far below a frame.
constexpr std::int64_t kToleranceSamples = kRecordingRate / 1000;
constexpr std::chrono::seconds kDeadline{20};
// What the device may still play of the sound before a seek once the seek is made: the buffer
// stdio holds back from the file, the one being taken, and one more; the queue (a quarter of a
// second) must not be played.
constexpr std::size_t kTakenBeforeSeekSamples = 4 * 1024;

struct SyncCase {
    const char* name;
    bool editList;      // the muxer's edit list starts the picture at its first frame
    double trimSeconds; // cut from the front by a stream copy: an edit list into a group
    // ffmpeg's options to make the movie anew in another container, where it keeps no index.
    std::vector<std::string> remade = {};
    const char* remadeName = nullptr;
};

void PrintTo(const SyncCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string run(const std::vector<std::string>& argv)
{
    const testsupport::CommandResult result = testsupport::runCommand(argv);
    EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.err;
    return result.out;
}

double firstVideoPts(const std::string& path)
{
    std::istringstream lines(run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                  "packet=pts_time", "-of", "csv=p=0", path}));
    double first = 1e9;
    for (double pts = 0; lines >> pts;)
        first = std::min(first, pts);
    return first;
}

// H.264 with two B-frames (its picture's timestamps start two frames late without an edit list)
// and 44.1 kHz sound, which the player resamples.
std::string makeSyncMovie(const ScratchDir& dir, const SyncCase& c)
{
    const std::string editList = c.editList ? "1" : "0";
    const std::string picture = dir.file("picture.mov");
    run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         "color=c=black:s=160x120:r=25:d=10,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(mod(n\\,"
         "25)\\,0)'",
         "-c:v", "libx264", "-bf", "2", "-g", "50", "-pix_fmt", "yuv420p", "-use_editlist", editList,
         picture});
    const std::string lead = std::to_string(firstVideoPts(picture));
    const std::string click = "if(gte(t\\," + lead + ")*lt(mod(t-" + lead +
                              "\\,1)\\,0.01)\\,0.8*sin(2*PI*1000*(t-" + lead + "))\\,0)";
    const std::string sound = "aevalsrc='if(lt(t\\," + std::to_string(kSoundASeconds) + "+" + lead +
                              ")\\,0.1*sin(2*PI*440*t)+" + click + "\\,0.4*sin(2*PI*3000*t))':s=44100:d=10";
    const std::string movie = dir.file("movie.mov");
    run({"ffmpeg", "-v",        "error",         "-y",     "-i",   picture, "-f",   "lavfi",
         "-i",     sound,       "-map",          "0:v",    "-map", "1:a",   "-c:v", "copy",
         "-c:a",   "pcm_s16le", "-use_editlist", editList, movie});
    if (c.remadeName) {
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-i", movie};
        argv.insert(argv.end(), c.remade.begin(), c.remade.end());
        argv.push_back(dir.file(c.remadeName));
        run(argv);
        return dir.file(c.remadeName);
    }
    if (c.trimSeconds == 0)
        return movie;
    const std::string trimmed = dir.file("trimmed.mov");
    run({"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(c.trimSeconds), "-i", movie, "-c", "copy",
         trimmed});
    return trimmed;
}

double meanLevel(const QImage& picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            sum += grey.constScanLine(y)[x];
    return sum / (grey.width() * grey.height());
}

// Where a start's sound begins and its first two clicks, in samples of the recording; the
// start is the first sample after `after` (the silence the paused device wrote, or the sound
// played before a seek).
struct HeardStart {
    std::size_t before = 0; // the last sample of the sound before the start
    std::size_t first = 0;
    std::size_t click = 0;
    std::size_t nextClick = 0;
};

std::optional<HeardStart> heardStart(const std::vector<std::int16_t>& left, std::size_t after)
{
    const auto click = firstWithin(left, after, kClick);
    if (!click)
        return std::nullopt;
    const auto nextClick = firstWithin(left, *click + kRecordingRate / 2, kClick);
    if (!nextClick)
        return std::nullopt;
    // The click's rising edge passes through the loud tone's levels; what is before it is not.
    const std::size_t beforeEdge = *click > kRecordingRate / 1000 ? *click - kRecordingRate / 1000 : 0;
    const std::size_t loudEnd =
        after > 0 ? lastWithin(left, beforeEdge, kLoudToneLow, kLoudToneHigh).value_or(after) : 0;
    // The loud tone's last samples after its last loud one are quiet too: the start is looked
    // for a cycle of that tone later (which costs at most a cycle where no silence lies between).
    const auto first = firstWithin(left, after > 0 ? loudEnd + kLoudToneCycleSamples : 0, 1, kQuietTone + 1);
    if (!first)
        return std::nullopt;
    return HeardStart{loudEnd, *first, *click, *nextClick};
}

class SoundUnderFlashes : public ::testing::TestWithParam<SyncCase> {
protected:
    void SetUp() override
    {
        const SyncCase c = GetParam();
        path = makeSyncMovie(dir, c);
        opened = openMovie(path);
        ASSERT_EQ(opened.error, noErr);
        // The first flash after the movie's start, in movie time.
        flashSeconds = std::ceil(c.trimSeconds) - c.trimSeconds;
        if (flashSeconds < 0.4)
            flashSeconds += 1;
    }
    void TearDown() override
    {
        if (opened.movie)
            DisposeMovie(opened.movie);
    }

    // Plays from a movie time until the recording holds two clicks after `after`.
    std::optional<HeardStart> playFrom(double seconds, std::size_t after)
    {
        media::Playback& playback = *opened.movie->playback;
        playback.seekSeconds(seconds, true);
        playback.play();
        std::optional<HeardStart> heard;
        recording.waitUntil([&](const auto& left) { return (heard = heardStart(left, after)).has_value(); },
                            kDeadline);
        return heard;
    }

    ScratchDir dir;
    std::string path;
    Opened opened;
    double flashSeconds = 0;
    SoundRecording recording;
};

TEST_P(SoundUnderFlashes, TheFrameOfAMovieTimeIsTheOneWhoseTimestampLiesThatFarFromTheFirst)
{
    media::Playback& playback = *opened.movie->playback;
    playback.seekSeconds(flashSeconds, true);
    EXPECT_GT(meanLevel(playback.picture()), 200) << "no flash at " << flashSeconds;
    playback.seekSeconds(flashSeconds - 1.0 / kFps, true);
    EXPECT_LT(meanLevel(playback.picture()), 50) << "flash before " << flashSeconds;
}

TEST_P(SoundUnderFlashes, EachClickIsHeardAtTheMovieTimeOfItsFlash)
{
    const double lead = 0.3;
    const auto heard = playFrom(flashSeconds - lead, 0);
    ASSERT_TRUE(heard) << "no start and two clicks in the recording";
    EXPECT_NEAR(static_cast<double>(heard->click - heard->first), lead * kRecordingRate, kToleranceSamples);
    EXPECT_NEAR(static_cast<double>(heard->nextClick - heard->click), kRecordingRate, kToleranceSamples);
}

TEST_P(SoundUnderFlashes, AfterASeekWhilePlayingTheClicksKeepTheirPlaces)
{
    media::Playback& playback = *opened.movie->playback;
    // First the loud tone plays, so that sound left from before the seek would be heard.
    playback.seekSeconds(kSoundASeconds + 1 - GetParam().trimSeconds, true);
    playback.play();
    std::size_t loudHeard = 0;
    ASSERT_TRUE(recording.waitUntil(
        [&](const auto& left) {
            const auto loud = lastWithin(left, left.size(), kLoudToneLow, kLoudToneHigh);
            loudHeard = loud.value_or(0);
            return loudHeard > kRecordingRate / 10;
        },
        kDeadline));
    const std::size_t writtenAtSeek = recording.left().size();
    const double lead = 0.3;
    const auto heard = playFrom(flashSeconds - lead, loudHeard);
    ASSERT_TRUE(heard) << "no start and two clicks after the seek";
    EXPECT_LE(heard->before, writtenAtSeek + kTakenBeforeSeekSamples)
        << "sound from before the seek played on";
    EXPECT_NEAR(static_cast<double>(heard->click - heard->first), lead * kRecordingRate, kToleranceSamples);
    EXPECT_NEAR(static_cast<double>(heard->nextClick - heard->click), kRecordingRate, kToleranceSamples);
}

INSTANTIATE_TEST_SUITE_P(Movies, SoundUnderFlashes,
                         ::testing::Values(SyncCase{"EditList", true, 0}, SyncCase{"NoEditList", false, 0},
                                           SyncCase{"Trimmed", true, 0.52},
                                           // Vorbis in Ogg: the times of its packets stray from their
                                           // samples by milliseconds; the sound must play on unbroken.
                                           SyncCase{"OggTheoraVorbis", true, 0,
                                                    {"-c:v", "libtheora", "-q:v", "8", "-c:a", "libvorbis", "-q:a",
                                                     "10", "-f", "ogg"},
                                                    "movie.ogv"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
