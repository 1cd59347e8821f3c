// The containers besides QuickTime, Matroska and AVI: each made by ffmpeg from a numbered sample
// movie, opened by the toolbox, stepped through both ways and held against FFmpeg's own decode;
// and the kinds of file that name other files, which stay refused.

#include "MovieFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace mediatest;

namespace {

constexpr int kFrames = 24;
constexpr int kRate = 25;

struct ContainerCase {
    const char* name;
    const char* file;                // the extension tells nothing to the toolbox, which probes the bytes
    std::vector<std::string> encode; // ffmpeg's output options
    int frames = kFrames;
    const char* size = "160x120";
    // The length FFmpeg reads from the file, where it is not the frames' at the rate.
    double seconds = 0;
};

void PrintTo(const ContainerCase& c, std::ostream* out)
{
    *out << c.name;
}

void ffmpeg(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"ffmpeg", "-v", "error", "-nostdin", "-y"});
    const testsupport::CommandResult result = testsupport::runCommand(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

// Every frame FFmpeg decodes from the movie, converted as the toolbox converts (the same scale
// flags, to the size the toolbox shows), as rows of BGRA pixels.
std::vector<std::string> referenceFrames(const std::string& path, QSize size)
{
    const std::string scale = "scale=" + std::to_string(size.width()) + ":" + std::to_string(size.height()) +
                              ":flags=bicubic+full_chroma_int,format=bgra";
    const testsupport::CommandResult decoded =
        testsupport::runCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-an", "-vf", scale,
                                 "-fps_mode", "passthrough", "-f", "rawvideo", "-"});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
    const std::size_t frameBytes = static_cast<std::size_t>(size.width()) * size.height() * 4;
    std::vector<std::string> frames;
    for (std::size_t at = 0; frameBytes > 0 && at + frameBytes <= decoded.out.size(); at += frameBytes)
        frames.push_back(decoded.out.substr(at, frameBytes));
    return frames;
}

int differingPixels(const QImage& shown, const std::string& reference)
{
    const QImage picture = shown.convertToFormat(QImage::Format_RGB32);
    if (reference.size() != static_cast<std::size_t>(picture.width()) * picture.height() * 4)
        return -1;
    int differing = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const auto* bgra = reinterpret_cast<const unsigned char*>(reference.data()) +
                               (static_cast<std::size_t>(y) * picture.width() + x) * 4;
            differing += row[x] != qRgb(bgra[2], bgra[1], bgra[0]);
        }
    }
    return differing;
}

class Containers : public ::testing::TestWithParam<ContainerCase> {
protected:
    void TearDown() override
    {
        if (m_movie)
            DisposeMovie(m_movie);
    }

    // The frame shown is frame `index` by its number and is FFmpeg's decode of that frame.
    void expectShowing(int index, const char* how)
    {
        media::Playback& playback = *m_movie->playback;
        ASSERT_EQ(playback.currentFrame(), index) << how;
        EXPECT_EQ(shownFrameNumber(m_movie), index) << how;
        ASSERT_LT(static_cast<std::size_t>(index), m_reference.size());
        EXPECT_EQ(differingPixels(playback.picture(), m_reference[static_cast<std::size_t>(index)]), 0)
            << how << " to frame " << index;
    }

    Movie m_movie = nullptr;
    std::vector<std::string> m_reference;
};

TEST_P(Containers, OpenStepBothWaysAndShowFfmpegsDecode)
{
    const ContainerCase& c = GetParam();
    ScratchDir dir;
    const auto source = makeMovie(dir, "numbered.mov",
                                  {"--codec", "raw", "--size", c.size, "--fps", std::to_string(kRate),
                                   "--frames", std::to_string(c.frames)});
    const std::string path = dir.file(c.file);
    std::vector<std::string> arguments{"-i", source.string()};
    arguments.insert(arguments.end(), c.encode.begin(), c.encode.end());
    arguments.push_back(path);
    ASSERT_NO_FATAL_FAILURE(ffmpeg(arguments));

    const Opened opened = openMovie(path);
    ASSERT_EQ(opened.error, noErr);
    m_movie = opened.movie;
    media::Playback& playback = *m_movie->playback;
    ASSERT_EQ(playback.frameCount(), c.frames);
    EXPECT_NEAR(playback.durationSeconds(), c.seconds > 0 ? c.seconds : static_cast<double>(c.frames) / kRate,
                0.5 / kRate);
    m_reference = referenceFrames(path, playback.displaySize());
    ASSERT_EQ(m_reference.size(), static_cast<std::size_t>(c.frames));

    playback.idle();
    ASSERT_NO_FATAL_FAILURE(expectShowing(0, "opened"));
    for (int index = 1; index < c.frames; ++index) {
        playback.stepFrames(1);
        ASSERT_NO_FATAL_FAILURE(expectShowing(index, "a step forward"));
    }
    for (int index = c.frames - 2; index >= 0; --index) {
        playback.stepFrames(-1);
        ASSERT_NO_FATAL_FAILURE(expectShowing(index, "a step back"));
    }
    // Seeks far either way, as a drag of the bar does: frames 10, 5 and the middle.
    for (const int index : {10, 5, c.frames / 2, c.frames - 1, 0}) {
        if (index >= c.frames)
            continue;
        playback.seekSeconds((index + 0.5) / kRate, true);
        ASSERT_NO_FATAL_FAILURE(expectShowing(index, "a seek"));
    }
}

const std::vector<std::string> kMpegSound{"-c:a", "mp2", "-b:a", "64k"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Containers,
    ::testing::Values(
        // MPEG-1 system stream, MPEG-2 program stream with B-frames in open groups, and MPEG-2
        // video alone: no index, the frame table comes from the packets.
        ContainerCase{"Mpeg1System", "system.mpg",
                      with({"-c:v", "mpeg1video", "-q:v", "2", "-g", "6", "-f", "mpeg"}, kMpegSound)},
        ContainerCase{
            "Mpeg2Program", "program.mpg",
            with({"-c:v", "mpeg2video", "-q:v", "2", "-bf", "2", "-g", "9", "-f", "vob"}, kMpegSound)},
        ContainerCase{"Mpeg2Elementary",
                      "video.mpeg",
                      {"-an", "-c:v", "mpeg2video", "-q:v", "2", "-bf", "2", "-g", "9", "-f", "mpeg2video"}},
        ContainerCase{"TransportStreamH264",
                      "stream.ts",
                      {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-g", "9", "-pix_fmt",
                       "yuv420p", "-c:a", "aac", "-b:a", "64k", "-f", "mpegts"}},
        ContainerCase{
            "TransportStreamMpeg2", "stream.m2ts",
            with({"-c:v", "mpeg2video", "-q:v", "2", "-bf", "2", "-g", "9", "-f", "mpegts"}, kMpegSound)},
        ContainerCase{"OggTheora",
                      "movie.ogv",
                      {"-c:v", "libtheora", "-q:v", "9", "-g", "8", "-c:a", "libvorbis", "-f", "ogg"}},
        ContainerCase{"GifAnimated", "moving.gif", {"-an", "-c:v", "gif", "-f", "gif"}, 12},
        // A still GIF's one picture has no delay; FFmpeg gives it a tenth of a second.
        ContainerCase{"GifStill",
                      "still.gif",
                      {"-an", "-c:v", "gif", "-frames:v", "1", "-f", "gif"},
                      1,
                      "160x120",
                      0.1},
        // PAL DV: 720x576 stored, shown 4:3.
        ContainerCase{"Dv",
                      "tape.dv",
                      {"-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ar", "48000", "-ac",
                       "2", "-f", "dv"},
                      6,
                      "720x576"},
        ContainerCase{"Flv", "flash.flv", {"-an", "-c:v", "flv1", "-q:v", "2", "-g", "6", "-f", "flv"}},
        ContainerCase{"Asf",
                      "windows.wmv",
                      {"-c:v", "wmv2", "-q:v", "2", "-g", "6", "-c:a", "wmav2", "-b:a", "64k", "-f", "asf"}},
        ContainerCase{"RealMedia",
                      "real.rm",
                      {"-an", "-c:v", "rv20", "-q:v", "2", "-g", "6", "-f", "rm"},
                      kFrames,
                      "320x240"},
        ContainerCase{"Yuv4Mpeg", "raw.y4m", {"-an", "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Ogg with Vorbis alone is a movie of sound: no picture, its length from the stream.
TEST(SoundOnlyContainers, OggVorbisOpensWithItsLength)
{
    ScratchDir dir;
    const std::string path = dir.file("sound.oga");
    ASSERT_NO_FATAL_FAILURE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1.5",
                                    "-c:a", "libvorbis", path}));
    const Opened opened = openMovie(path);
    ASSERT_EQ(opened.error, noErr);
    EXPECT_EQ(opened.movie->playback->frameCount(), 0);
    EXPECT_NEAR(opened.movie->playback->durationSeconds(), 1.5, 0.05);
    DisposeMovie(opened.movie);
}

// Where the picture's time begins as FFmpeg reads the file: its first frame's presentation time,
// or where the container stamps none (AVI) its first decode time.
double pictureStartSeconds(const std::string& path)
{
    const testsupport::CommandResult probed =
        testsupport::runCommand({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                 "stream=start_time", "-of", "csv=p=0", path});
    EXPECT_EQ(probed.exitCode, 0) << probed.err;
    return std::stod(probed.out);
}

struct OriginCase {
    const char* name;
    const char* file;
    std::vector<std::string> encode;
};

void PrintTo(const OriginCase& c, std::ostream* out)
{
    *out << c.name;
}

class SoundOrigin : public ::testing::TestWithParam<OriginCase> {};

// An MPEG program stream leaves the presentation time off some pictures, so its frames are
// numbered by decode time; with B-frames every picture shows a frame later than it decodes, and
// the sound under the first frame must be the sound of the instant it shows.
TEST_P(SoundOrigin, TheSoundUnderTheFirstFrameIsThatOfItsPresentationTime)
{
    const OriginCase& c = GetParam();
    ScratchDir dir;
    const std::string path = dir.file(c.file);
    std::vector<std::string> arguments{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
                                       "-f", "lavfi", "-i", "sine=sample_rate=48000:duration=2"};
    arguments.insert(arguments.end(), c.encode.begin(), c.encode.end());
    arguments.push_back(path);
    ASSERT_NO_FATAL_FAILURE(ffmpeg(arguments));
    const Opened opened = openMovie(path);
    ASSERT_EQ(opened.error, noErr);
    const media::MovieSource& source = *opened.movie->edits.segments().front().source;
    EXPECT_NEAR(source.mediaSecondsOf(source.startTicks), pictureStartSeconds(path), 1e-6);
    DisposeMovie(opened.movie);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SoundOrigin,
    ::testing::Values(OriginCase{"ProgramStreamBFrames",
                                 "b.mpg",
                                 {"-c:v", "mpeg2video", "-bf", "2", "-g", "9", "-c:a", "mp2", "-f", "vob"}},
                      OriginCase{"ProgramStreamNoBFrames",
                                 "p.mpg",
                                 {"-c:v", "mpeg2video", "-bf", "0", "-g", "9", "-c:a", "mp2", "-f", "vob"}},
                      OriginCase{
                          "TransportStreamBFrames",
                          "b.ts",
                          {"-c:v", "mpeg2video", "-bf", "2", "-g", "9", "-c:a", "mp2", "-f", "mpegts"}},
                      OriginCase{"AviBFrames",
                                 "b.avi",
                                 {"-c:v", "mpeg4", "-bf", "2", "-g", "9", "-c:a", "pcm_s16le", "-f", "avi"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Files that name other files or carry no timing of their own: refused, with the reason.
struct RefusedCase {
    const char* name;
    OSErr error;
    // Writes the file beside a transport stream that would open on its own; returns its path.
    std::string (*make)(const ScratchDir& dir, const std::string& segment);
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string written(const ScratchDir& dir, const std::string& name, const std::string& bytes)
{
    std::ofstream(dir.file(name), std::ios::binary) << bytes;
    return dir.file(name);
}

class RefusedContainers : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedContainers, FailWithTheirResultAndNoMovie)
{
    ScratchDir dir;
    const std::string segment = dir.file("segment.ts");
    ASSERT_NO_FATAL_FAILURE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v",
                                    "mpeg2video", "-f", "mpegts", segment}));
    const Opened alone = openMovie(segment);
    ASSERT_EQ(alone.error, noErr) << "the segment opens on its own";
    DisposeMovie(alone.movie);
    const std::string path = GetParam().make(dir, segment);
    const Opened opened = openMovie(path);
    EXPECT_EQ(opened.error, GetParam().error);
    EXPECT_EQ(opened.movie, nullptr);
}

const RefusedCase kRefusedCases[] = {
    {"ConcatScript", badFileFormat,
     [](const ScratchDir& dir, const std::string& segment) {
         return written(dir, "list.mpg",
                        "ffconcat version 1.0\nfile '" + segment + "'\nfile '" + segment + "'\n");
     }},
    {"HlsPlaylist", badFileFormat,
     [](const ScratchDir& dir, const std::string& segment) {
         return written(dir, "list.ts",
                        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + segment +
                            "\n#EXT-X-ENDLIST\n");
     }},
    // A manifest FFmpeg's own DASH muxer wrote, with its segments beside it.
    {"DashManifest", badFileFormat,
     [](const ScratchDir& dir, const std::string&) {
         ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "libx264", "-f",
                 "dash", dir.file("manifest.mpd")});
         return dir.file("manifest.mpd");
     }},
    // A picture whose name is an image2 pattern, beside pictures the pattern would match: one
    // still picture, read by no container of ours, and never the sequence.
    {"ImageSequencePattern", badFileFormat,
     [](const ScratchDir& dir, const std::string&) {
         for (const char* name : {"img%03d.png", "img001.png", "img002.png"})
             ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", "-f", "image2", "-update",
                     "1", dir.file(name)});
         return dir.file("img%03d.png");
     }},
    // H.264 with no container: no times, only a rate FFmpeg would have to guess.
    {"RawH264", badFileFormat,
     [](const ScratchDir& dir, const std::string&) {
         ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "libx264", "-f",
                 "h264", dir.file("raw.264")});
         return dir.file("raw.264");
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, RefusedContainers, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
