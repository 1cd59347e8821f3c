#include "Movie.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Caps on what a movie file may ask of us.
constexpr unsigned kMaxStreams = 64;
constexpr int kMaxPictureSide = 16384;
constexpr int kMaxAudioChannels = 16;
constexpr int kMaxSampleRate = 768000;
constexpr std::chrono::milliseconds kFirstFrameWait{5000};

int bestStream(AVFormatContext* format, AVMediaType type)
{
    const int index = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (index < 0)
        return -1;
    const AVStream* stream = format->streams[index];
    // Cover art attached to an audio file is not a picture track.
    if (type == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return -1;
    return index;
}

bool withinCaps(const AVStream& stream)
{
    const AVCodecParameters& codec = *stream.codecpar;
    if (codec.codec_type == AVMEDIA_TYPE_VIDEO)
        return codec.width > 0 && codec.height > 0 && codec.width <= kMaxPictureSide &&
               codec.height <= kMaxPictureSide;
    return codec.ch_layout.nb_channels > 0 && codec.ch_layout.nb_channels <= kMaxAudioChannels &&
           codec.sample_rate > 0 && codec.sample_rate <= kMaxSampleRate;
}

TimeScale timeScaleOf(const AVStream& stream)
{
    // The track's own tick keeps frame times exact; 600 is the classic movie scale otherwise.
    if (stream.time_base.num == 1 && stream.time_base.den > 0 && stream.time_base.den <= 1'000'000)
        return stream.time_base.den;
    return 600;
}

TimeValue toTimeValue(double seconds, TimeScale scale)
{
    const double value = std::round(seconds * scale);
    return static_cast<TimeValue>(std::clamp(value, 0.0, static_cast<double>(std::numeric_limits<TimeValue>::max())));
}

} // namespace

media::Result<std::unique_ptr<MovieRecord>> MovieRecord::load(std::shared_ptr<media::MediaFile> file)
{
    using namespace media;
    auto opened = openDemuxer(file);
    if (!opened.ok())
        return opened.error();
    Demuxer& demuxer = *opened.value();
    AVFormatContext* format = demuxer.format;
    if (format->nb_streams > kMaxStreams)
        return movieTooLarge;
    const int videoIndex = bestStream(format, AVMEDIA_TYPE_VIDEO);
    const int audioIndex = bestStream(format, AVMEDIA_TYPE_AUDIO);
    if (videoIndex < 0 && audioIndex < 0)
        return invalidMovie;
    if ((videoIndex >= 0 && !withinCaps(*format->streams[videoIndex])) ||
        (audioIndex >= 0 && !withinCaps(*format->streams[audioIndex])))
        return movieTooLarge;

    auto movie = std::make_unique<MovieRecord>();
    std::unique_ptr<AudioPlayer> audio = AudioPlayer::create(file, audioIndex);
    if (videoIndex < 0) {
        const double seconds = format->duration > 0 ? static_cast<double>(format->duration) / AV_TIME_BASE : 0;
        movie->duration = toTimeValue(seconds, movie->timeScale);
        movie->playback = std::make_unique<Playback>(std::move(audio), seconds);
        return movie;
    }

    const AVStream& stream = *format->streams[videoIndex];
    auto scanned = FrameTable::scan(demuxer, videoIndex);
    if (!scanned.ok())
        return scanned.error();
    auto table = std::make_shared<const FrameTable>(scanned.take());
    auto decoder = VideoDecoder::create(file, videoIndex, table);
    if (!decoder.ok())
        return decoder.error();
    // The first frame must decode, and its decoded size is the picture's size, whatever the
    // header claimed.
    decoder.value()->want(0, 0, 0);
    const SharedFrame first = decoder.value()->waitFor(0, kFirstFrameWait);
    if (!first || first->width <= 0 || first->height <= 0 || first->width > kMaxPictureSide ||
        first->height > kMaxPictureSide)
        return badImageDescription;
    movie->naturalBox = Rect{0, 0, static_cast<std::int16_t>(first->height), static_cast<std::int16_t>(first->width)};
    movie->timeScale = timeScaleOf(stream);
    const double seconds = static_cast<double>(table->endPts() - table->pts(0)) * av_q2d(stream.time_base);
    movie->duration = toTimeValue(seconds, movie->timeScale);
    movie->playback =
        std::make_unique<Playback>(decoder.take(), std::move(table), stream.time_base, std::move(audio), seconds);
    return movie;
}

std::unique_ptr<MovieRecord> MovieRecord::makeEmpty()
{
    auto movie = std::make_unique<MovieRecord>();
    movie->playback = std::make_unique<media::Playback>(nullptr, 0.0);
    return movie;
}
