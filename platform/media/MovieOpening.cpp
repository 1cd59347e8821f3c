#include "MovieOpening.h"

#include "Workers.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <vector>

namespace media {

namespace {

// Caps on what a movie file may ask of us.
constexpr unsigned kMaxStreams = 64;
constexpr int kMaxPictureSide = 16384;
constexpr int kMaxAudioChannels = 16;
constexpr int kMaxSampleRate = 768000;
constexpr int kMinSampleRate = 1000;
constexpr int kFirstFramesTried = 8;
// A wrong first entry in the sample sizes shifts every later frame of its chunk, and a camera's
// chunk of a second or two holds several groups: so many are lost with it.
constexpr int kFirstGroupsTried = 16;
// Pixels more than this far from square are a damaged header, not a movie's shape.
constexpr double kMinPixelAspect = 1.0 / 16;
// The open's own reads stop at the deadline; this is for the thread to notice and return.
constexpr std::chrono::milliseconds kDeadlineGrace{250};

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
           codec.sample_rate >= kMinSampleRate && codec.sample_rate <= kMaxSampleRate;
}

// The picture streams other than the best one, in the file's order, that are within the caps.
std::vector<int> otherPictureStreams(const AVFormatContext* format, int best)
{
    std::vector<int> others;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream& stream = *format->streams[i];
        if (static_cast<int>(i) != best && stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC) && withinCaps(stream))
            others.push_back(static_cast<int>(i));
    }
    return others;
}

TimeScale timeScaleOf(const AVStream& stream)
{
    // The track's own tick keeps frame times exact; 600 is the classic movie scale otherwise.
    if (stream.time_base.num == 1 && stream.time_base.den > 0 && stream.time_base.den <= 1'000'000)
        return stream.time_base.den;
    return 600;
}

// The size a frame is meant to be seen at: where its pixels are not square, the width follows
// the sample aspect ratio, as every player shows it.
// The container's sample aspect ratio wins over the frame's where it gives one, as FFmpeg's own
// guess (av_guess_sample_aspect_ratio) has it.
QSize displaySize(const AVFrame& frame, AVRational containerAspect)
{
    const AVRational aspect =
        containerAspect.num > 0 && containerAspect.den > 0 ? containerAspect : frame.sample_aspect_ratio;
    const double ratio = aspect.num > 0 && aspect.den > 0 ? av_q2d(aspect) : 1.0;
    if (ratio == 1.0 || ratio < kMinPixelAspect || ratio > 1 / kMinPixelAspect)
        return QSize(frame.width, frame.height);
    const long width = std::lround(frame.width * ratio);
    return QSize(static_cast<int>(std::clamp(width, 1L, static_cast<long>(kMaxPictureSide))), frame.height);
}

// The first frames that decode, tried at the start and then at the start of each of the next
// groups: a damaged first keyframe takes its whole group with it, a wrong first entry in the
// sample size table its whole chunk, and the movie starts at the next group that decodes.
SharedFrame firstDecodedFrame(VideoDecoder& decoder, const FrameTable& table, Deadline deadline, int& index)
{
    int start = 0;
    for (int group = 0; group < kFirstGroupsTried && start < table.frameCount(); ++group) {
        const int last = std::min(table.frameCount(), start + kFirstFramesTried) - 1;
        decoder.want(start, last - start, 0);
        for (index = start; index <= last; ++index) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (SharedFrame frame = decoder.waitFor(index, std::max(left, std::chrono::milliseconds(0))))
                return frame;
            if (!decoder.unavailable(index))
                return nullptr; // the time is up
        }
        const int next = table.nextGroupStart(start);
        if (next <= start)
            break;
        start = next;
    }
    return nullptr;
}

Result<OpenedMovie> openPicture(DemuxerPtr demuxer, int videoIndex, OpenedMovie opened, Deadline deadline)
{
    // The decoder may open the file anew and free this stream with the demuxer it was given, so
    // what the movie needs of the stream is taken now.
    const AVStream& stream = *demuxer->format->streams[videoIndex];
    const AVRational timeBase = stream.time_base;
    const AVRational containerAspect = stream.sample_aspect_ratio;
    const TimeScale timeScale = timeScaleOf(stream);
    auto built = FrameTable::build(*demuxer, videoIndex);
    if (!built.ok())
        return built.failure();
    auto table = std::make_shared<const FrameTable>(built.take());
    // The codec as the file names it, read while the stream is ours: a failed decoder frees it.
    char codecTag[AV_FOURCC_MAX_STRING_SIZE] = {};
    av_fourcc_make_string(codecTag, stream.codecpar->codec_tag);
    auto decoder = VideoDecoder::create(std::move(demuxer), videoIndex, table);
    if (!decoder.ok()) {
        // A decoder that cannot be made means no decoder takes the picture's codec.
        if (decoder.error() == badImageDescription)
            return Failure{badImageDescription, FailureKind::UndecodablePicture, {}, codecTag};
        return decoder.failure();
    }
    // A first frame must decode before the open's time is up, and its decoded size is the
    // picture's size, whatever the header claimed. A damaged start may lose a frame or two.
    const SharedFrame first = firstDecodedFrame(*decoder.value(), *table, deadline, opened.firstIndex);
    if (!first || first->width <= 0 || first->height <= 0 || first->width > kMaxPictureSide ||
        first->height > kMaxPictureSide)
        return badImageDescription;
    opened.videoIndex = videoIndex;
    opened.displaySize = displaySize(*first, containerAspect);
    opened.timeBase = timeBase;
    opened.timeScale = timeScale;
    // The table guarantees that the span is a number.
    opened.durationSeconds = static_cast<double>(table->endPts() - table->pts(0)) * av_q2d(timeBase);
    opened.decoder = decoder.take();
    opened.table = std::move(table);
    return opened;
}

// A picture track that turns out damaged is damaged in the container the open recognised.
Result<OpenedMovie> inContainer(const char* container, Result<OpenedMovie> opened)
{
    if (opened.ok() || opened.failure().kind != FailureKind::Damaged)
        return opened;
    Failure failure = opened.failure();
    failure.container = container;
    return failure;
}

Result<OpenedMovie> openMovie(std::shared_ptr<MediaFile> file, Deadline deadline)
{
    auto demuxer = openDemuxer(std::move(file), deadline);
    if (!demuxer.ok())
        return demuxer.failure();
    AVFormatContext* format = demuxer.value()->format;
    if (format->nb_streams > kMaxStreams)
        return movieTooLarge;
    const int videoIndex = bestStream(format, AVMEDIA_TYPE_VIDEO);
    OpenedMovie opened;
    opened.audioIndex = bestStream(format, AVMEDIA_TYPE_AUDIO);
    if (videoIndex < 0 && opened.audioIndex < 0)
        return Failure{invalidMovie, FailureKind::NoDecodableTrack, {}, {}};
    // A picture with sound out of bounds still plays, silently; a movie of such sound alone does not.
    if (opened.audioIndex >= 0 && !withinCaps(*format->streams[opened.audioIndex]))
        opened.audioIndex = -1;
    if (videoIndex < 0 && opened.audioIndex < 0)
        return Failure{movieTooLarge, FailureKind::NoDecodableTrack, {}, {}};
    if (videoIndex >= 0 && !withinCaps(*format->streams[videoIndex]))
        return movieTooLarge;
    if (videoIndex >= 0) {
        // The format's name is FFmpeg's static text, which outlives the demuxer.
        const char* container = format->iformat->name;
        const std::shared_ptr<MediaFile> source = demuxer.value()->file;
        const std::vector<int> others = otherPictureStreams(format, videoIndex);
        // What is known of the movie before its picture: its sound track.
        const auto withSound = [audio = opened.audioIndex] {
            OpenedMovie movie;
            movie.audioIndex = audio;
            return movie;
        };
        Result<OpenedMovie> picture = openPicture(demuxer.take(), videoIndex, withSound(), deadline);
        // A picture track that will not open or decode, where the file holds others: the next one
        // that does is the movie's picture, read through a demuxer of its own (the first went with
        // the track that failed). What the best track failed with is what a refusal reports.
        for (const int next : others) {
            if (picture.ok() || picture.failure().kind == FailureKind::Deadline)
                break;
            auto again = openDemuxer(source, deadline);
            if (!again.ok())
                break;
            Result<OpenedMovie> tried = openPicture(again.take(), next, withSound(), deadline);
            if (tried.ok())
                picture = std::move(tried);
        }
        return inContainer(container, std::move(picture));
    }
    opened.durationSeconds = format->duration > 0 ? static_cast<double>(format->duration) / AV_TIME_BASE : 0;
    return opened;
}

Failure lateFailure()
{
    return Failure{readErr, FailureKind::Deadline, {}, {}};
}

} // namespace

Result<OpenedMovie> openMovieWithin(std::shared_ptr<MediaFile> file, Deadline deadline)
{
    auto task = std::make_shared<std::packaged_task<Result<OpenedMovie>()>>(
        [file = std::move(file), deadline]() mutable { return openMovie(std::move(file), deadline); });
    std::future<Result<OpenedMovie>> result = task->get_future();
    // Retired as this returns: past the deadline the open is left to end alone.
    const workers::Worker worker = workers::start([task] { (*task)(); });
    if (result.wait_until(deadline + kDeadlineGrace) != std::future_status::ready)
        return lateFailure(); // the thread goes on parsing alone and frees what it made
    Result<OpenedMovie> opened = result.get();
    // Once the deadline has passed, reads are refused wherever the open was: in the header, the
    // frame table or the first frame. Whatever the open then concluded, the time was the cause.
    if (!opened.ok() && std::chrono::steady_clock::now() > deadline)
        return lateFailure();
    return opened;
}

std::shared_ptr<const MovieSource> sourceOf(std::shared_ptr<MediaFile> file, const OpenedMovie& opened)
{
    auto source = std::make_shared<MovieSource>();
    source->file = std::move(file);
    source->audioIndex = opened.audioIndex;
    if (opened.table) {
        source->videoIndex = opened.videoIndex;
        source->table = opened.table;
        source->tick = opened.timeBase;
        source->displaySize = opened.displaySize;
        source->startTicks = opened.table->pts(0);
        source->endTicks = opened.table->endPts();
        source->presentationDelayTicks = opened.table->presentationDelay();
    } else {
        source->endTicks = std::llround(opened.durationSeconds * source->tick.den / source->tick.num);
    }
    return source;
}

} // namespace media
