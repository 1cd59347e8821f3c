#include "VideoDecoder.h"

#include "Decoding.h"

#include <algorithm>

#include <sched.h>

namespace media {

namespace {

// How many decoded frames stay around the current one. Behind covers a run of steps back after
// playing; the total bounds memory (at 1080p about 3 MB a frame).
constexpr int kKeepBehind = 48;
constexpr int kKeepAheadMargin = 24;
// Decoding on beats seeking when the wanted frame is this close ahead.
constexpr int kContinueFrames = 32;

int usableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof(cores), &cores) != 0)
        return static_cast<int>(std::thread::hardware_concurrency());
    return CPU_COUNT(&cores);
}

} // namespace

Result<std::unique_ptr<VideoDecoder>> VideoDecoder::create(std::shared_ptr<MediaFile> file, int streamIndex,
                                                           std::shared_ptr<const FrameTable> table)
{
    auto demuxer = openDemuxer(std::move(file));
    if (!demuxer.ok())
        return demuxer.error();
    AVFormatContext* format = demuxer.value()->format;
    if (streamIndex < 0 || static_cast<unsigned>(streamIndex) >= format->nb_streams)
        return invalidMovie;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    // One thread per core this process may run on, at most four: a few keep 1080p on time, more
    // only add hand-offs and memory per frame in flight.
    CodecContextPtr codec = openDecoder(*format->streams[streamIndex], std::clamp(usableCores(), 1, 4));
    if (!codec)
        return badImageDescription;
    return std::unique_ptr<VideoDecoder>(
        new VideoDecoder(demuxer.take(), std::move(codec), streamIndex, std::move(table)));
}

VideoDecoder::VideoDecoder(DemuxerPtr demuxer, CodecContextPtr codec, int streamIndex,
                           std::shared_ptr<const FrameTable> table)
    : m_demuxer(std::move(demuxer)), m_codec(std::move(codec)), m_streamIndex(streamIndex),
      m_table(std::move(table)), m_packet(makePacket()), m_decoded(makeFrame())
{
    m_worker = std::thread([this] { run(); });
}

VideoDecoder::~VideoDecoder()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void VideoDecoder::want(int index, int ahead, int behind)
{
    {
        std::lock_guard lock(m_mutex);
        index = std::clamp(index, 0, m_table->frameCount() - 1);
        if (index == m_wishIndex && ahead == m_wishAhead && behind == m_wishBehind)
            return;
        m_wishIndex = index;
        m_wishAhead = ahead;
        m_wishBehind = behind;
        ++m_wishGeneration;
    }
    m_wake.notify_all();
}

SharedFrame VideoDecoder::frame(int index) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_frames.find(index);
    return found == m_frames.end() ? nullptr : found->second;
}

bool VideoDecoder::unavailable(int index) const
{
    std::lock_guard lock(m_mutex);
    return m_unavailable.count(index) != 0;
}

SharedFrame VideoDecoder::waitFor(int index, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    const auto ready = [&] { return m_frames.count(index) != 0 || m_unavailable.count(index) != 0; };
    m_produced.wait_for(lock, timeout, ready);
    const auto found = m_frames.find(index);
    return found == m_frames.end() ? nullptr : found->second;
}

int VideoDecoder::nextMissingLocked() const
{
    const int last = m_table->frameCount() - 1;
    const auto missing = [&](int index) {
        return index >= 0 && index <= last && m_frames.count(index) == 0 && m_unavailable.count(index) == 0;
    };
    for (int offset = 0; offset <= m_wishAhead; ++offset)
        if (missing(m_wishIndex + offset))
            return m_wishIndex + offset;
    for (int offset = 1; offset <= m_wishBehind; ++offset)
        if (missing(m_wishIndex - offset))
            return m_wishIndex - offset;
    return -1;
}

void VideoDecoder::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || nextMissingLocked() >= 0; });
        if (m_stopping)
            return;
        const int target = nextMissingLocked();
        lock.unlock();
        decodeUntil(target);
        lock.lock();
    }
}

bool VideoDecoder::wishChanged(std::uint64_t generation) const
{
    std::lock_guard lock(m_mutex);
    return m_stopping || generation != m_wishGeneration;
}

void VideoDecoder::decodeUntil(int target)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        generation = m_wishGeneration;
    }
    const bool continuing = m_lastIndex >= 0 && !m_atEnd && target > m_lastIndex &&
                            (m_table->groupStart(target) <= m_lastIndex + 1 || target - m_lastIndex <= kContinueFrames);
    if (!continuing && !seekFor(target)) {
        std::lock_guard lock(m_mutex);
        markUnavailableLocked(target, target);
        return;
    }
    bool reached = false;
    while (!reached) {
        if (!feedOnePacket()) {
            avcodec_send_packet(m_codec.get(), nullptr);
            receiveFrames(target, reached);
            m_atEnd = true;
            if (!reached) {
                std::lock_guard lock(m_mutex);
                markUnavailableLocked(std::max(m_lastIndex + 1, 0), target);
            }
            return;
        }
        receiveFrames(target, reached);
        if (!reached && wishChanged(generation))
            return;
    }
}

bool VideoDecoder::seekFor(int target)
{
    const KeyPoint key = m_table->keyPointFor(target);
    m_demuxer->arm();
    if (av_seek_frame(m_demuxer->format, m_streamIndex, key.dts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(m_codec.get());
    m_lastIndex = m_table->groupStart(target) - 1;
    m_dropBeforePts = key.pts;
    m_atEnd = false;
    return true;
}

bool VideoDecoder::feedOnePacket()
{
    for (;;) {
        m_demuxer->arm();
        if (av_read_frame(m_demuxer->format, m_packet.get()) < 0)
            return false;
        const bool ours = m_packet->stream_index == m_streamIndex;
        // A packet the decoder rejects is skipped; the frames after it still play.
        if (ours)
            avcodec_send_packet(m_codec.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        if (ours)
            return true;
    }
}

void VideoDecoder::receiveFrames(int target, bool& reached)
{
    while (avcodec_receive_frame(m_codec.get(), m_decoded.get()) == 0) {
        const std::int64_t pts = m_decoded->best_effort_timestamp != AV_NOPTS_VALUE ? m_decoded->best_effort_timestamp
                                                                                    : m_decoded->pts;
        if (pts == AV_NOPTS_VALUE || pts < m_dropBeforePts) {
            av_frame_unref(m_decoded.get());
            continue;
        }
        int index = m_table->indexOf(pts);
        if (index < 0)
            index = m_table->indexAtOrBefore(pts);
        SharedFrame kept(av_frame_clone(m_decoded.get()), [](const AVFrame* frame) {
            auto* owned = const_cast<AVFrame*>(frame);
            av_frame_free(&owned);
        });
        av_frame_unref(m_decoded.get());
        {
            std::lock_guard lock(m_mutex);
            // Frames that should have come out before this one never will in this pass.
            if (index > m_lastIndex + 1 && m_lastIndex >= 0 && index > target)
                markUnavailableLocked(std::max(m_lastIndex + 1, 0), std::min(index - 1, target));
            if (kept)
                keepLocked(index, std::move(kept));
        }
        m_produced.notify_all();
        m_lastIndex = std::max(m_lastIndex, index);
        if (index >= target)
            reached = true;
    }
}

void VideoDecoder::keepLocked(int index, SharedFrame frame)
{
    const int first = m_wishIndex - std::max(kKeepBehind, m_wishBehind);
    const int last = m_wishIndex + m_wishAhead + kKeepAheadMargin;
    if (index < first || index > last)
        return;
    m_frames[index] = std::move(frame);
    for (auto it = m_frames.begin(); it != m_frames.end();)
        it = it->first < first || it->first > last ? m_frames.erase(it) : std::next(it);
}

void VideoDecoder::markUnavailableLocked(int from, int to)
{
    for (int index = from; index <= to; ++index)
        if (m_frames.count(index) == 0)
            m_unavailable.insert(index);
    m_produced.notify_all();
}

} // namespace media
