// Saving edited movies as self-contained files, read back independently by FFmpeg's own
// decoding (the frames by the numbers the sample movies carry, the sound sample by sample), by
// mpv and by the toolbox.

#include "MovieFixture.h"

#include "QuickTimeBoxes.h"
#include "SkipOrFail.h"
#include "media/MovieFlattening.h"
#include "media/MovieOpening.h"
#include "pictures/FfmpegOutput.h"
#include "pictures/FrameCode.h"
#include "pictures/MovieProbe.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <numeric>

using namespace mediatest;
namespace fs = std::filesystem;

namespace {

constexpr TimeScale kScale = 600;
constexpr int kFramesPerSecond = 30;
constexpr int kSampleRate = 48000; // the sample movies' sound
constexpr int kSamplesPerFrame = kSampleRate / kFramesPerSecond;

TimeValue frameTime(int frame, int framesPerSecond = kFramesPerSecond)
{
    return frame * kScale / framesPerSecond;
}

// Frames [first, end) of a movie.
struct Span {
    int first = 0;
    int end = 0;
};

std::shared_ptr<const media::MovieSource> openSource(const fs::path& path)
{
    auto file = media::MediaFile::open(path.string());
    if (!file.ok())
        return nullptr;
    auto opened =
        media::openMovieWithin(file.value(), std::chrono::steady_clock::now() + std::chrono::seconds(10));
    return opened.ok() ? media::sourceOf(file.value(), opened.value()) : nullptr;
}

// The spans of a source one after another, cut and pasted as the controller does.
media::EditList spliced(const std::shared_ptr<const media::MovieSource>& source,
                        const std::vector<Span>& spans, int framesPerSecond = kFramesPerSecond)
{
    const media::EditList whole = media::EditList::whole(source, kScale);
    media::EditList movie(kScale);
    for (const Span& span : spans)
        movie.insert(movie.duration(), whole.copy(frameTime(span.first, framesPerSecond),
                                                  frameTime(span.end, framesPerSecond)));
    return movie;
}

// What the spans show of a movie whose frames carry these numbers.
std::vector<int> picked(const std::vector<int>& numbers, const std::vector<Span>& spans)
{
    std::vector<int> shown;
    for (const Span& span : spans)
        shown.insert(shown.end(), numbers.begin() + span.first, numbers.begin() + span.end);
    return shown;
}

std::vector<int> firstFrames(int count)
{
    std::vector<int> numbers(static_cast<std::size_t>(count));
    std::iota(numbers.begin(), numbers.end(), 0);
    return numbers;
}

// The movie's sound as FFmpeg decodes it, as interleaved 16-bit samples.
std::vector<std::int16_t> decodedSound(const fs::path& path)
{
    using pictures::checkFfmpeg;
    AVFormatContext* raw = nullptr;
    checkFfmpeg(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), "open");
    const pictures::InputContextPtr format(raw);
    checkFfmpeg(avformat_find_stream_info(format.get(), nullptr), "streams");
    const int index =
        checkFfmpeg(av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0), "sound");
    const AVStream* stream = format->streams[index];
    const pictures::CodecContextPtr decoder(
        avcodec_alloc_context3(avcodec_find_decoder(stream->codecpar->codec_id)));
    checkFfmpeg(avcodec_parameters_to_context(decoder.get(), stream->codecpar), "parameters");
    decoder->pkt_timebase = stream->time_base;
    checkFfmpeg(avcodec_open2(decoder.get(), decoder->codec, nullptr), "decoder");
    std::vector<std::int16_t> samples;
    const pictures::FramePtr frame(av_frame_alloc());
    const auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            const int channels = frame->ch_layout.nb_channels;
            std::vector<std::int16_t> converted(static_cast<std::size_t>(frame->nb_samples * channels));
            auto* out = reinterpret_cast<std::uint8_t*>(converted.data());
            SwrContext* resampler = nullptr;
            swr_alloc_set_opts2(&resampler, &frame->ch_layout, AV_SAMPLE_FMT_S16, frame->sample_rate,
                                &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                                frame->sample_rate, 0, nullptr);
            swr_init(resampler);
            swr_convert(resampler, &out, frame->nb_samples,
                        const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
            swr_free(&resampler);
            samples.insert(samples.end(), converted.begin(), converted.end());
        }
    };
    const pictures::PacketPtr packet(av_packet_alloc());
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) == 0)
            drain();
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    return samples;
}

// The sound of a movie of this many frames, stereo as the sample movies have it. Their sound
// track may end a few samples before the picture (its length is kept in thousandths of a
// second); a saved movie has silence there.
std::vector<std::int16_t> soundOfFrames(const fs::path& path, int frames)
{
    std::vector<std::int16_t> sound = decodedSound(path);
    sound.resize(static_cast<std::size_t>(frames) * kSamplesPerFrame * 2, 0);
    return sound;
}

// The source's sound under the spans.
std::vector<std::int16_t> pickedSound(const std::vector<std::int16_t>& sound, const std::vector<Span>& spans)
{
    std::vector<std::int16_t> shown;
    for (const Span& span : spans) {
        const auto from = static_cast<std::size_t>(span.first) * kSamplesPerFrame * 2;
        const auto to = static_cast<std::size_t>(span.end) * kSamplesPerFrame * 2;
        shown.insert(shown.end(), sound.begin() + static_cast<std::ptrdiff_t>(from),
                     sound.begin() + static_cast<std::ptrdiff_t>(to));
    }
    return shown;
}

// AAC decoded from a later start differs from the same sound decoded from the beginning by a
// few steps (its noise substitution draws other random numbers); the sample movies' tone moves
// by far more than this from one sample to the next, so a sound cut one sample off shows.
constexpr int kDecoderNoise = 16;

// The largest difference between two sounds sample by sample, or the largest value there is
// when their lengths differ.
int largestDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b)
{
    if (a.size() != b.size())
        return 32768;
    int largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

// How many entries the first track's edit list has (the picture's; the sound has none).
std::size_t pictureEdits(const fs::path& path)
{
    std::vector<Box> boxes = parseBoxes(readFile(path.string()));
    Box* list = findBox(boxes, "moov/trak/edts/elst");
    return list ? readBe32(list->payload, 4) : 0;
}

// The frame numbers the player shows stepping through the movie, forward from the first frame
// and then back from the last: stepping back seeks to the group of each frame.
std::vector<int> shownStepping(const fs::path& path, int direction)
{
    const Opened opened = openMovie(path.string());
    if (opened.error != noErr)
        return {};
    media::Playback& playback = *opened.movie->playback;
    playback.seekSeconds(direction > 0 ? 0 : playback.durationSeconds(), true);
    std::vector<int> numbers;
    for (int i = 0; i < playback.frameCount(); ++i) {
        if (i > 0)
            playback.stepFrames(direction);
        numbers.push_back(shownFrameNumber(opened.movie).value_or(-1));
    }
    DisposeMovie(opened.movie);
    if (direction < 0)
        std::reverse(numbers.begin(), numbers.end());
    return numbers;
}

int toolboxFrameCount(const fs::path& path)
{
    const auto source = openSource(path);
    return source && source->table ? source->table->frameCount() : -1;
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::vector<std::string> kLongGroups{"--codec",  "h264", "--size", "320x240", "--fps",     "30",
                                           "--frames", "90",   "--gop",  "30",      "--bframes", "2"};

// The picture samples of a movie in decode order, as FFmpeg's demuxer gives them.
struct Sample {
    std::int64_t pts = 0;
    bool key = false;
    std::string bytes;
};

std::vector<Sample> videoSamples(const fs::path& path)
{
    using pictures::checkFfmpeg;
    AVFormatContext* raw = nullptr;
    checkFfmpeg(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), "open");
    const pictures::InputContextPtr format(raw);
    checkFfmpeg(avformat_find_stream_info(format.get(), nullptr), "streams");
    const int index =
        checkFfmpeg(av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0), "picture");
    std::vector<Sample> samples;
    const pictures::PacketPtr packet(av_packet_alloc());
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == index)
            samples.push_back(Sample{packet->pts, (packet->flags & AV_PKT_FLAG_KEY) != 0,
                                     std::string(reinterpret_cast<const char*>(packet->data),
                                                 static_cast<std::size_t>(packet->size))});
        av_packet_unref(packet.get());
    }
    return samples;
}

// The samples of the groups of pictures (from a keyframe to the next, in decode order) whose
// frames all lie inside one of the spans.
std::vector<std::string> wholeGroupSamples(const std::vector<Sample>& samples, const std::vector<Span>& spans)
{
    std::vector<std::int64_t> times;
    for (const Sample& sample : samples)
        times.push_back(sample.pts);
    std::sort(times.begin(), times.end());
    const auto frameOf = [&](std::int64_t pts) {
        return static_cast<int>(std::lower_bound(times.begin(), times.end(), pts) - times.begin());
    };
    std::vector<std::string> whole;
    for (std::size_t start = 0; start < samples.size();) {
        std::size_t end = start + 1;
        while (end < samples.size() && !samples[end].key)
            ++end;
        const bool inside = std::any_of(spans.begin(), spans.end(), [&](const Span& span) {
            return std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(start),
                               samples.begin() + static_cast<std::ptrdiff_t>(end), [&](const Sample& sample) {
                                   return frameOf(sample.pts) >= span.first && frameOf(sample.pts) < span.end;
                               });
        });
        for (std::size_t i = start; inside && i < end; ++i)
            whole.push_back(samples[i].bytes);
        start = end;
    }
    return whole;
}

// How many of the wanted samples the movie holds as they are; a copied keyframe may have the
// parameter sets put in front of it.
int samplesKept(const fs::path& path, const std::vector<std::string>& wanted)
{
    const std::vector<Sample> saved = videoSamples(path);
    int kept = 0;
    for (const std::string& bytes : wanted)
        kept += std::any_of(saved.begin(), saved.end(), [&](const Sample& sample) {
            return sample.bytes.size() >= bytes.size() &&
                   sample.bytes.compare(sample.bytes.size() - bytes.size(), bytes.size(), bytes) == 0;
        });
    return kept;
}

bool mpvInstalled()
{
    return testsupport::runCommand({"mpv", "--version"}).exitCode == 0;
}

// The frame numbers mpv shows playing the movie through: its encode mode writes exactly the
// frames it would put on the screen, in order, up to the movie's end.
std::vector<int> mpvShownNumbers(const fs::path& movie, const ScratchDir& dir)
{
    const fs::path seen = dir.path() / "seen.mkv";
    const testsupport::CommandResult played =
        testsupport::runCommand({"mpv", "--no-config", "--really-quiet", "--o=" + seen.string(), "--ovc=ffv1",
                                 "--no-audio", movie.string()});
    if (played.exitCode != 0)
        return {};
    return decodedNumbers(seen);
}

// Cuts of one source: the groups of pictures that lie whole inside a segment are copied as they
// are and the frames of the groups a cut splits are encoded anew, so that the frames come out in
// the new order at every cut whichever reader plays them, the sound is the source's sound under
// them sample for sample, and the toolbox reads the same frames back. Where "again" is given, the
// saved movie is cut once more across its own cuts and saved again.
struct CopyCase {
    const char* name;
    std::vector<std::string> movie;
    std::vector<Span> spans;
    std::vector<Span> again;
};

void PrintTo(const CopyCase& test, std::ostream* out)
{
    *out << test.name;
}

class FlattenCopies : public ::testing::TestWithParam<CopyCase> {
protected:
    // Saves the case's cuts (twice where it has "again"); the last source cut and the spans cut
    // from it are kept for the checks.
    void save()
    {
        const CopyCase& test = GetParam();
        const fs::path original = makeMovie(m_dir, "original.mov", test.movie);
        auto source = openSource(original);
        ASSERT_TRUE(source);
        m_saved = m_dir.path() / "once.mov";
        ASSERT_EQ(media::flattenEditList(spliced(source, test.spans), m_saved.string()), noErr);
        m_expected = picked(firstFrames(source->table->frameCount()), test.spans);
        m_expectedSound = pickedSound(soundOfFrames(original, source->table->frameCount()), test.spans);
        m_lastSource = original;
        m_lastSpans = test.spans;
        if (test.again.empty())
            return;
        source = openSource(m_saved);
        ASSERT_TRUE(source);
        m_lastSource = m_saved;
        m_lastSpans = test.again;
        m_saved = m_dir.path() / "twice.mov";
        ASSERT_EQ(media::flattenEditList(spliced(source, test.again), m_saved.string()), noErr);
        m_expected = picked(m_expected, test.again);
        m_expectedSound = pickedSound(m_expectedSound, test.again);
    }

    ScratchDir m_dir;
    fs::path m_saved;
    fs::path m_lastSource;
    std::vector<Span> m_lastSpans;
    std::vector<int> m_expected;
    std::vector<std::int16_t> m_expectedSound;
};

TEST_P(FlattenCopies, ShowsTheEditedFramesWithTheirSound)
{
    ASSERT_NO_FATAL_FAILURE(save());

    EXPECT_EQ(decodedNumbers(m_saved), m_expected);
    EXPECT_EQ(toolboxFrameCount(m_saved), static_cast<int>(m_expected.size()));
    EXPECT_EQ(shownStepping(m_saved, 1), m_expected) << "stepping forward in the player";
    EXPECT_EQ(shownStepping(m_saved, -1), m_expected) << "stepping back in the player";
    // Nothing is hidden: at most the one edit for the lead of the copied groups' reordering.
    EXPECT_LE(pictureEdits(m_saved), 1u);
    const std::vector<std::string> whole = wholeGroupSamples(videoSamples(m_lastSource), m_lastSpans);
    EXPECT_EQ(samplesKept(m_saved, whole), static_cast<int>(whole.size())) << "whole groups copied";
    const pictures::MovieInfo info = pictures::probeMovie(m_saved.string());
    EXPECT_EQ(info.audioCodec, "pcm_s16le");
    EXPECT_DOUBLE_EQ(info.audioDurationSeconds, static_cast<double>(m_expected.size()) / kFramesPerSecond);
    EXPECT_LE(largestDifference(decodedSound(m_saved), m_expectedSound), kDecoderNoise);
}

// mpv shows every sample of a track, whatever an edit list says; it shows the movie exactly only
// because nothing is hidden.
TEST_P(FlattenCopies, ShowsTheEditedFramesInMpv)
{
    if (!mpvInstalled())
        SKIP_OR_FAIL_IN_CI("mpv is not installed");
    ASSERT_NO_FATAL_FAILURE(save());

    EXPECT_EQ(mpvShownNumbers(m_saved, m_dir), m_expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FlattenCopies,
    ::testing::Values(
        CopyCase{"Whole",
                 {"--codec", "h264", "--size", "320x240", "--fps", "30", "--frames", "60", "--gop", "12"},
                 {{0, 60}},
                 {}},
        CopyCase{"CutAndPastedAtTheStart",
                 {"--codec", "h264", "--size", "320x240", "--fps", "30", "--frames", "60", "--gop", "12"},
                 {{10, 20}, {0, 10}, {20, 60}},
                 {}},
        CopyCase{"LongGroupsWithBFramesCutBetweenKeyframes", kLongGroups, {{0, 7}, {43, 90}, {7, 43}}, {}},
        CopyCase{"ShortPiecesStartingOnEveryKindOfFrame",
                 kLongGroups,
                 {{9, 14}, {36, 41}, {61, 76}, {0, 4}, {31, 33}, {88, 90}, {44, 45}},
                 {}},
        CopyCase{"SavedAgainAcrossItsOwnCuts",
                 kLongGroups,
                 {{0, 7}, {43, 90}, {7, 43}},
                 {{3, 20}, {50, 60}, {0, 3}, {60, 90}, {20, 50}}},
        CopyCase{"ClearedAcrossAGroupStart",
                 {"--codec", "h264", "--size", "320x240", "--fps", "30", "--frames", "75", "--gop", "30",
                  "--bframes", "2"},
                 {{0, 7}, {43, 75}},
                 {}},
        CopyCase{"WholeGroupsOnly", kLongGroups, {{30, 60}, {0, 30}, {60, 90}}, {}},
        CopyCase{"IntraFrames",
                 {"--codec", "mjpeg", "--size", "320x240", "--fps", "30", "--frames", "20"},
                 {{5, 10}, {0, 5}, {10, 20}},
                 {}},
        CopyCase{"ProResFrames",
                 {"--codec", "prores", "--size", "160x120", "--fps", "30", "--frames", "12"},
                 {{7, 12}, {0, 3}},
                 {}},
        CopyCase{"PngFrames",
                 {"--codec", "png", "--size", "160x120", "--fps", "30", "--frames", "12"},
                 {{3, 9}, {0, 1}, {10, 12}},
                 {}}),
    [](const ::testing::TestParamInfo<CopyCase>& tested) { return tested.param.name; });

// Sources of different kinds are encoded anew at the box that holds them all, each picture at
// its own size at the top left on black.
struct MixedCase {
    const char* name;
    std::string smallerOptions; // codec and size of the second source
    int smallerWidth;
    int smallerHeight;
    int boxWidth;
    int boxHeight;
    const char* pixelFormat;
};

void PrintTo(const MixedCase& test, std::ostream* out)
{
    *out << test.name;
}

class FlattenEncodes : public ::testing::TestWithParam<MixedCase> {
protected:
    ScratchDir m_dir;
};

TEST_P(FlattenEncodes, DrawsEachSourceAtItsSizeInTheBox)
{
    const MixedCase& test = GetParam();
    const fs::path first = makeMovie(
        m_dir, "first.mov", {"--codec", "h264", "--size", "320x240", "--fps", "30", "--frames", "20"});
    const std::string size = std::to_string(test.smallerWidth) + "x" + std::to_string(test.smallerHeight);
    const fs::path second =
        makeMovie(m_dir, "second.mov",
                  {"--codec", test.smallerOptions, "--size", size, "--fps", "30", "--frames", "15"});
    media::EditList movie = media::EditList::whole(openSource(first), kScale);
    movie.insert(movie.duration(), media::EditList::whole(openSource(second), kScale));
    const fs::path saved = m_dir.path() / "saved.mov";
    ASSERT_EQ(media::flattenEditList(movie, saved.string()), noErr);

    const pictures::MovieInfo info = pictures::probeMovie(saved.string());
    EXPECT_EQ(info.videoCodec, "h264");
    EXPECT_EQ(info.pixelFormat, test.pixelFormat);
    EXPECT_EQ(info.widthPixels, test.boxWidth);
    EXPECT_EQ(info.heightPixels, test.boxHeight);
    EXPECT_DOUBLE_EQ(info.audioDurationSeconds, 35.0 / kFramesPerSecond);
    std::vector<int> numbers;
    int blackAround = 0;
    pictures::decodeVideoFrames(saved.string(), [&](const pictures::DecodedFrame& frame) {
        const bool fromSecond = frame.index >= 20;
        const int width = fromSecond ? test.smallerWidth : 320;
        const int height = fromSecond ? test.smallerHeight : 240;
        numbers.push_back(
            pictures::readFrameNumber(pictures::crop(frame.picture, {0, 0, width, height}))
                .value_or(-1));
        const auto dark = [&](int x, int y) {
            const pictures::Rgb pixel = frame.picture.at(x, y);
            return pixel.r + pixel.g + pixel.b < 60;
        };
        blackAround += (width == test.boxWidth || dark((width + test.boxWidth) / 2, height / 2)) &&
                       (height == test.boxHeight || dark(width / 2, (height + test.boxHeight) / 2));
    });
    std::vector<int> expected = firstFrames(20);
    const std::vector<int> secondFrames = firstFrames(15);
    expected.insert(expected.end(), secondFrames.begin(), secondFrames.end());
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(blackAround, 35);
    EXPECT_EQ(toolboxFrameCount(saved), 35);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FlattenEncodes,
    ::testing::Values(MixedCase{"SmallerMotionJpeg", "mjpeg", 256, 192, 320, 240, "yuv420p"},
                      MixedCase{"WiderPngOfOddSize", "png", 331, 181, 331, 240, "yuv444p"}),
    [](const ::testing::TestParamInfo<MixedCase>& tested) { return tested.param.name; });

class FlattenFiles : public ::testing::Test {
protected:
    ScratchDir m_dir;
};

// FFmpeg's Matroska demuxer gives the first samples after a seek no decode time; the copied
// groups are then timed by their frames. 25 frames a second fall on Matroska's milliseconds.
TEST_F(FlattenFiles, AMatroskaSourceIsCopiedWithoutDecodeTimes)
{
    const fs::path original = makeMovie(m_dir, "original.mov",
                                        {"--codec", "h264", "--size", "320x240", "--fps", "25", "--frames",
                                         "75", "--gop", "25", "--bframes", "2", "--no-audio"});
    const fs::path matroska = m_dir.path() / "original.mkv";
    ASSERT_EQ(testsupport::runCommand(
                  {"ffmpeg", "-v", "error", "-i", original.string(), "-c", "copy", matroska.string()})
                  .exitCode,
              0);
    const std::vector<Span> spans{{30, 75}, {5, 30}};
    const fs::path saved = m_dir.path() / "saved.mov";
    ASSERT_EQ(media::flattenEditList(spliced(openSource(matroska), spans, 25), saved.string()), noErr);

    const std::vector<int> expected = picked(firstFrames(75), spans);
    EXPECT_EQ(decodedNumbers(saved), expected);
    const std::vector<std::string> whole = wholeGroupSamples(videoSamples(matroska), spans);
    EXPECT_EQ(samplesKept(saved, whole), static_cast<int>(whole.size())) << "whole groups copied";
    // Without mpv the toolbox's and FFmpeg's reading are checked alone, which CI does not accept.
    if (mpvInstalled())
        EXPECT_EQ(mpvShownNumbers(saved, m_dir), expected) << "in mpv";
    else if (testsupport::runningInCi())
        ADD_FAILURE() << "mpv is not installed (under CI=true a missing tool is an install fault)";
}

// QuickTime's uncompressed sample description names RGB, so planar 4:2:0 samples copied under it
// (FFmpeg's mov muxer takes them, with a warning) are too short for their frames and none decodes.
// Reading the new file back finds this out, and the movie is saved encoded anew instead.
TEST_F(FlattenFiles, RawPlanarFramesACopyCannotDescribeAreEncodedAnew)
{
    const fs::path original =
        makeMovie(m_dir, "original.mov",
                  {"--codec", "raw", "--size", "160x120", "--fps", "25", "--frames", "20", "--no-audio"});
    const fs::path planar = m_dir.path() / "planar.mkv";
    ASSERT_EQ(testsupport::runCommand({"ffmpeg", "-v", "error", "-i", original.string(), "-c:v", "rawvideo",
                                       "-pix_fmt", "yuv420p", planar.string()})
                  .exitCode,
              0);
    const std::vector<Span> spans{{5, 10}, {0, 5}, {10, 20}};
    const fs::path saved = m_dir.path() / "saved.mov";
    ASSERT_EQ(media::flattenEditList(spliced(openSource(planar), spans, 25), saved.string()), noErr);

    ASSERT_EQ(pictures::probeMovie(saved.string()).videoCodec, "h264") << "the raw samples were copied";
    EXPECT_EQ(decodedNumbers(saved), picked(firstFrames(20), spans));
    const auto reopened = openSource(saved);
    ASSERT_TRUE(reopened && reopened->table);
    EXPECT_EQ(reopened->table->frameCount(), 20);
    EXPECT_DOUBLE_EQ(reopened->secondsOf(reopened->endTicks), 20.0 / 25);
}

TEST_F(FlattenFiles, ASourceWithoutSoundGivesSilenceOfItsLength)
{
    const std::vector<std::string> picture{"--codec", "h264", "--size",   "320x240",
                                           "--fps",   "30",   "--frames", "30"};
    const fs::path loud = makeMovie(m_dir, "loud.mov", picture);
    std::vector<std::string> quietOptions = picture;
    quietOptions.push_back("--no-audio");
    const fs::path quiet = makeMovie(m_dir, "quiet.mov", quietOptions);
    media::EditList movie =
        media::EditList::whole(openSource(quiet), kScale).copy(frameTime(0), frameTime(10));
    movie.insert(movie.duration(), media::EditList::whole(openSource(loud), kScale));
    const fs::path saved = m_dir.path() / "saved.mov";
    ASSERT_EQ(media::flattenEditList(movie, saved.string()), noErr);

    std::vector<std::int16_t> expected(10 * kSamplesPerFrame * 2, 0);
    const std::vector<std::int16_t> loudSound = soundOfFrames(loud, 30);
    expected.insert(expected.end(), loudSound.begin(), loudSound.end());
    EXPECT_LE(largestDifference(decodedSound(saved), expected), kDecoderNoise);
    std::vector<int> frames = firstFrames(10);
    const std::vector<int> loudFrames = firstFrames(30);
    frames.insert(frames.end(), loudFrames.begin(), loudFrames.end());
    EXPECT_EQ(decodedNumbers(saved), frames);
}

// Saving over a source: the source is read through its open descriptor while its name is
// replaced. A link to it stays a link and shows the new movie; a second hard link keeps the old.
enum class Target { TheSourceItself, ASymbolicLinkToIt, AHardLinkToIt };

std::string targetName(const ::testing::TestParamInfo<Target>& tested)
{
    switch (tested.param) {
    case Target::TheSourceItself:
        return "TheSourceItself";
    case Target::ASymbolicLinkToIt:
        return "ASymbolicLinkToIt";
    case Target::AHardLinkToIt:
        return "AHardLinkToIt";
    }
    return "";
}

class FlattenOverSource : public ::testing::TestWithParam<Target> {
protected:
    ScratchDir m_dir;
};

TEST_P(FlattenOverSource, ReplacesTheFileTheTargetNames)
{
    const fs::path original = makeMovie(m_dir, "source.mov",
                                        {"--codec", "h264", "--size", "320x240", "--fps", "30", "--frames",
                                         "40", "--gop", "12", "--no-audio"});
    fs::path target = original;
    if (GetParam() == Target::ASymbolicLinkToIt) {
        target = m_dir.path() / "link.mov";
        fs::create_symlink("source.mov", target);
    } else if (GetParam() == Target::AHardLinkToIt) {
        target = m_dir.path() / "hard.mov";
        fs::create_hard_link(original, target);
    }
    const std::vector<Span> spans{{20, 40}, {0, 20}};
    ASSERT_EQ(media::flattenEditList(spliced(openSource(original), spans), target.string()), noErr);

    const std::vector<int> edited = picked(firstFrames(40), spans);
    EXPECT_EQ(decodedNumbers(target), edited);
    if (GetParam() == Target::ASymbolicLinkToIt) {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(target)));
        EXPECT_EQ(fs::read_symlink(target), "source.mov");
    }
    EXPECT_EQ(decodedNumbers(original), GetParam() == Target::AHardLinkToIt ? firstFrames(40) : edited);
    for (const std::string& name : namesIn(m_dir.path()))
        EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Table, FlattenOverSource,
                         ::testing::Values(Target::TheSourceItself, Target::ASymbolicLinkToIt,
                                           Target::AHardLinkToIt),
                         targetName);

TEST_F(FlattenFiles, AFullDiskKeepsTheEarlierFileAndLeavesNothingBehind)
{
    const fs::path original = makeMovie(
        m_dir, "source.mov", {"--codec", "h264", "--size", "320x240", "--fps", "30", "--frames", "60"});
    const fs::path mountPoint = m_dir.path() / "small";
    fs::create_directory(mountPoint);
    // Two seconds of PCM alone take 384 KB.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=128k") != 0) {
        const int error = errno;
        SKIP_OR_FAIL_IN_CI("cannot mount a small tmpfs here (" << std::strerror(error) << "); needs root");
    }
    const std::unique_ptr<const char, int (*)(const char*)> unmount(mountPoint.c_str(), ::umount);
    const fs::path target = mountPoint / "saved.mov";
    std::ofstream(target) << "the earlier movie";

    EXPECT_EQ(media::flattenEditList(spliced(openSource(original), {{30, 60}, {0, 30}}), target.string()),
              dskFulErr);
    EXPECT_EQ(fileText(target), "the earlier movie");
    EXPECT_EQ(namesIn(mountPoint), std::vector<std::string>{"saved.mov"});
}

TEST_F(FlattenFiles, AnEmptyMovieIsRefusedAndNothingWritten)
{
    const fs::path target = m_dir.path() / "empty.mov";
    EXPECT_EQ(media::flattenEditList(media::EditList(kScale), target.string()), paramErr);
    EXPECT_TRUE(namesIn(m_dir.path()).empty());
}

} // namespace
