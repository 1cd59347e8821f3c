#include "VideoDecoder.h"

#include "Decoding.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <sched.h>

namespace media {

namespace {

// How many decoded frames may stay around the current one. Behind covers a run of steps back
// after playing; the byte budget bounds them all.
constexpr int kKeepBehind = 48;
constexpr int kKeepAheadMargin = 24;
// Large pictures get a larger budget, so that a run of steps back still finds this many frames
// decoded behind it; as long as those frames fit in the largest budget. A 4K frame in 4:2:0 takes
// 12 MB, and 64 MB would hold five of them.
constexpr int kFramesKeptAtLeast = 20;
constexpr std::int64_t kLargestBudgetBytes = std::int64_t{384} << 20;
// Decoding on beats seeking when the wanted frame is this close ahead.
constexpr int kContinueFrames = 32;
// How many frames after its target a pass decodes before it gives the target up.
constexpr int kOvershootFrames = 16;

int usableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof(cores), &cores) != 0)
        return static_cast<int>(std::thread::hardware_concurrency());
    return CPU_COUNT(&cores);
}

std::int64_t bytesOf(const AVFrame& frame)
{
    std::int64_t bytes = 0;
    for (const AVBufferRef* buffer : frame.buf)
        if (buffer)
            bytes += static_cast<std::int64_t>(buffer->size);
    for (int i = 0; i < frame.nb_extended_buf; ++i)
        bytes += static_cast<std::int64_t>(frame.extended_buf[i]->size);
    return bytes;
}

// A read that failed this way may succeed later; any other failure is the end of the track.
bool transient(int error)
{
    return error == AVERROR_EXIT || error == AVERROR(EIO) || error == AVERROR(EAGAIN) || error == AVERROR(EINTR) ||
           error == AVERROR(ETIMEDOUT);
}

SharedFrame share(AVFrame* frame)
{
    return SharedFrame(av_frame_clone(frame), [](const AVFrame* kept) {
        auto* owned = const_cast<AVFrame*>(kept);
        av_frame_free(&owned);
    });
}

} // namespace

struct VideoDecoder::State {
    DemuxerPtr demuxer;
    CodecContextPtr codec;
    int streamIndex = 0;
    std::shared_ptr<const FrameTable> table;
    PacketPtr packet = makePacket();
    FramePtr decoded = makeFrame();

    // Decoder position, worker thread only.
    int lastIndex = -1;              // display index of the last frame that came out
    std::int64_t dropBeforePts = 0;  // after a seek, frames before the keyframe are leftovers
    bool atEnd = false;
    int passStart = 0;               // the first frame the pass under way decodes
    std::vector<bool> passProduced;  // which of passStart..target it has brought
    int passBeyondTarget = 0;        // how many frames after the target it has brought
    std::int64_t seekKeyPos = -1;    // where the track restarts: the keyframe a seek is for
    std::int64_t lastPacketPos = -1; // the byte position of the last packet sent

    mutable std::mutex mutex;
    std::condition_variable wake;     // the worker waits for wishes
    std::condition_variable produced; // the GUI waits for frames
    int wishIndex = 0;
    int wishAhead = 0;
    int wishBehind = 0;
    std::uint64_t wishGeneration = 0;
    std::map<int, SharedFrame> frames;
    std::int64_t keptBytes = 0;
    std::int64_t budgetBytes = kFrameCacheBudgetBytes;
    int budgetFrames = kKeepBehind + kKeepAheadMargin; // how many frames of this size the budget holds
    std::int64_t frameBytes = 0;                       // what one decoded frame takes, once known
    std::set<int> unavailable; // for the movie's life
    std::set<int> retryable;   // until the wish changes
    bool stopping = false;

    void run();
    bool missingLocked(int index) const;
    bool wantedLocked(int index) const;
    int nextMissingLocked() const;
    void decodeUntil(int target);
    bool seekFor(int target);
    bool reopenDemuxer();
    int feedOnePacket();
    void receiveFrames(int target, bool& reached);
    int indexOf(const AVFrame& frame) const;
    void keepLocked(int index, SharedFrame frame);
    void trimLocked();
    std::int64_t budgetLocked() const;
    void eraseLocked(std::map<int, SharedFrame>::iterator at);
    void markUnavailableLocked(int from, int to);
    bool wishChanged(std::uint64_t generation) const;
};

Result<std::unique_ptr<VideoDecoder>> VideoDecoder::create(DemuxerPtr demuxer, int streamIndex,
                                                           std::shared_ptr<const FrameTable> table)
{
    AVFormatContext* format = demuxer->format;
    if (streamIndex < 0 || static_cast<unsigned>(streamIndex) >= format->nb_streams)
        return invalidMovie;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    // One thread per core this process may run on, at most four: a few keep 1080p on time, more
    // only add hand-offs and memory per frame in flight. Large pictures get fewer. Up to 1280x720
    // at 30 frames a second, one thread decodes in a small part of a core, and a second one only
    // costs more: each frame is then decoded on a thread that waits between frames, its caches cold.
    const AVStream& stream = *format->streams[streamIndex];
    const double rate = stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0 ? av_q2d(stream.avg_frame_rate) : 30;
    const bool oneThreadKeepsUp = static_cast<double>(stream.codecpar->width) * stream.codecpar->height * rate <= 1280.0 * 720 * 30.5;
    Result<int> threads =
        pictureDecoderThreads(*stream.codecpar, oneThreadKeepsUp ? 1 : std::clamp(usableCores(), 1, 4));
    if (!threads.ok())
        return threads.failure();
    CodecContextPtr codec = openDecoder(*format->streams[streamIndex], threads.value());
    if (!codec)
        return badImageDescription;
    auto state = std::make_shared<State>();
    state->demuxer = std::move(demuxer);
    state->codec = std::move(codec);
    state->streamIndex = streamIndex;
    state->table = std::move(table);
    if (!state->packet || !state->decoded)
        return memFullErr;
    // The worker owns the state with its owner, so that the owner can go at once: a worker in a
    // read ends when the read does, which the owner's going cancels.
    workers::Worker worker = workers::start([state] { state->run(); });
    return std::unique_ptr<VideoDecoder>(new VideoDecoder(std::move(state), std::move(worker)));
}

VideoDecoder::VideoDecoder(std::shared_ptr<State> state, workers::Worker worker)
    : m_state(std::move(state)), m_worker(std::move(worker))
{
}

VideoDecoder::~VideoDecoder()
{
    State& state = *m_state;
    std::lock_guard lock(state.mutex);
    state.stopping = true;
    state.demuxer->abandon();
    state.wake.notify_all();
}

void VideoDecoder::want(int index, int ahead, int behind)
{
    State& state = *m_state;
    {
        std::lock_guard lock(state.mutex);
        index = std::clamp(index, 0, state.table->frameCount() - 1);
        if (index == state.wishIndex && ahead == state.wishAhead && behind == state.wishBehind)
            return;
        state.wishIndex = index;
        state.wishAhead = ahead;
        state.wishBehind = behind;
        ++state.wishGeneration;
        state.retryable.clear();
    }
    state.wake.notify_all();
}

void VideoDecoder::retryFailedReads()
{
    State& state = *m_state;
    {
        std::lock_guard lock(state.mutex);
        if (state.retryable.empty())
            return;
        state.retryable.clear();
        ++state.wishGeneration;
    }
    state.wake.notify_all();
}

SharedFrame VideoDecoder::frame(int index) const
{
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->frames.find(index);
    return found == m_state->frames.end() ? nullptr : found->second;
}

bool VideoDecoder::unavailable(int index) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->unavailable.count(index) != 0 || m_state->retryable.count(index) != 0;
}

SharedFrame VideoDecoder::waitFor(int index, std::chrono::milliseconds timeout)
{
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    const auto ready = [&] { return state.frames.count(index) != 0 || !state.missingLocked(index); };
    state.produced.wait_for(lock, timeout, ready);
    const auto found = state.frames.find(index);
    return found == state.frames.end() ? nullptr : found->second;
}

std::int64_t VideoDecoder::keptBytes() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->keptBytes;
}

void VideoDecoder::setBudget(std::int64_t bytes)
{
    State& state = *m_state;
    std::lock_guard lock(state.mutex);
    if (bytes == state.budgetBytes)
        return;
    state.budgetBytes = bytes;
    state.trimLocked();
    state.wake.notify_all(); // a larger budget may want more frames decoded
}

bool VideoDecoder::State::missingLocked(int index) const
{
    return index >= 0 && index < table->frameCount() && frames.count(index) == 0 && unavailable.count(index) == 0 &&
           retryable.count(index) == 0;
}

// The wish in its order (the frame, those ahead, those behind), cut to what the budget holds.
bool VideoDecoder::State::wantedLocked(int index) const
{
    if (index < wishIndex - wishBehind || index > wishIndex + wishAhead)
        return false;
    const int rank = index >= wishIndex ? index - wishIndex : wishAhead + (wishIndex - index);
    return rank < budgetFrames;
}

int VideoDecoder::State::nextMissingLocked() const
{
    for (int offset = 0; offset <= wishAhead; ++offset)
        if (wantedLocked(wishIndex + offset) && missingLocked(wishIndex + offset))
            return wishIndex + offset;
    for (int offset = 1; offset <= wishBehind; ++offset)
        if (wantedLocked(wishIndex - offset) && missingLocked(wishIndex - offset))
            return wishIndex - offset;
    return -1;
}

void VideoDecoder::State::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [&] { return stopping || nextMissingLocked() >= 0; });
        if (stopping)
            return;
        const int target = nextMissingLocked();
        lock.unlock();
        decodeUntil(target);
        lock.lock();
    }
}

bool VideoDecoder::State::wishChanged(std::uint64_t generation) const
{
    std::lock_guard lock(mutex);
    return stopping || generation != wishGeneration;
}

void VideoDecoder::State::decodeUntil(int target)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex);
        generation = wishGeneration;
    }
    const bool continuing = lastIndex >= 0 && !atEnd && target > lastIndex &&
                            (table->groupStart(target) <= lastIndex + 1 || target - lastIndex <= kContinueFrames);
    if (!continuing && !seekFor(target)) {
        std::lock_guard lock(mutex);
        retryable.insert(target); // a seek reads the file too
        produced.notify_all();
        return;
    }
    passStart = std::max(lastIndex + 1, 0);
    passProduced.assign(static_cast<size_t>(std::max(target - passStart + 1, 0)), false);
    passBeyondTarget = 0;
    bool reached = false;
    while (!reached) {
        const int fed = feedOnePacket();
        if (fed < 0 && transient(fed)) {
            // Not the end of the track: this pass failed, a later one may not.
            demuxer->clearError();
            lastIndex = -1;
            if (wishChanged(generation))
                return;
            std::lock_guard lock(mutex);
            retryable.insert(target);
            produced.notify_all();
            return;
        }
        if (fed < 0) {
            avcodec_send_packet(codec.get(), nullptr);
            receiveFrames(target, reached);
            atEnd = true;
            break;
        }
        receiveFrames(target, reached);
        if (!reached && wishChanged(generation))
            return;
    }
    // One whole pass either brings a frame or shows that it never comes: seeking for it again
    // would only spin.
    std::lock_guard lock(mutex);
    for (int index = passStart; index <= target; ++index)
        if (!passProduced[static_cast<size_t>(index - passStart)])
            markUnavailableLocked(index, index);
}

bool VideoDecoder::State::seekFor(int target)
{
    const KeyPoint key = table->keyPointFor(target);
    if (table->restarts() && !reopenDemuxer())
        return false;
    demuxer->arm();
    demuxer->clearError();
    // A group whose start the container flags as no keyframe (a damaged sync-sample table) is
    // still read from where the frame table puts its start.
    // Where the index is out of time order, a seek it cannot make reads the track from its start.
    if (av_seek_frame(demuxer->format, streamIndex, key.dts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(demuxer->format, streamIndex, key.dts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0 &&
        !(table->seekMayPassKeys() && reopenDemuxer()))
        return false;
    avcodec_flush_buffers(codec.get());
    lastIndex = table->groupStart(target) - 1;
    dropBeforePts = table->times() == FrameTimes::Presentation ? key.pts : 0;
    seekKeyPos = table->seekMayPassKeys() ? key.pos : -1;
    atEnd = false;
    return true;
}

// A demuxer opened anew reads the track from its start. Where the timestamps restart, each seek
// starts from one: FFmpeg's Matroska demuxer, once it has read into the second of two joined
// files, ends its reading at the first one's end after a seek back into it.
bool VideoDecoder::State::reopenDemuxer()
{
    auto reopened = openDemuxer(demuxer->file, std::chrono::steady_clock::now() + kReadDeadline);
    if (!reopened.ok())
        return false;
    DemuxerPtr fresh = reopened.take();
    AVFormatContext* format = fresh->format;
    if (static_cast<unsigned>(streamIndex) >= format->nb_streams)
        return false;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    {
        // The owner marks the demuxer abandoned under the lock when it goes.
        std::lock_guard lock(mutex);
        if (stopping)
            return false;
        std::swap(demuxer, fresh);
    }
    avcodec_flush_buffers(codec.get());
    return true;
}

// Sends the next packet of the track to the decoder: 0, or the demuxer's error.
int VideoDecoder::State::feedOnePacket()
{
    for (;;) {
        demuxer->arm();
        const int read = av_read_frame(demuxer->format, packet.get());
        if (read < 0)
            return read;
        const bool ours = packet->stream_index == streamIndex;
        // Where the timestamps restart, a seek to the keyframe's timestamp may land in a later
        // run that has the same times; the track is then read from its start.
        if (ours && seekKeyPos >= 0 && std::exchange(seekKeyPos, -1) < packet->pos) {
            av_packet_unref(packet.get());
            if (!reopenDemuxer())
                return AVERROR(EIO);
            continue;
        }
        // A packet the decoder rejects is skipped; the frames after it still play.
        if (ours) {
            lastPacketPos = packet->pos;
            avcodec_send_packet(codec.get(), packet.get());
        }
        av_packet_unref(packet.get());
        if (ours)
            return 0;
    }
}

// The display index of a frame that came out, or -1 for a leftover of the group before.
int VideoDecoder::State::indexOf(const AVFrame& frame) const
{
    if (table->times() == FrameTimes::DecodeOrder) {
        // The frame came out after the packet stamped pkt_dts, as many packets late as the
        // decoder holds frames back to reorder them; one flushed at the end follows the last.
        const int after = frame.pkt_dts != AV_NOPTS_VALUE ? table->indexOf(frame.pkt_dts) : -1;
        return after >= 0 ? std::max(after - codec->has_b_frames, 0) : lastIndex + 1;
    }
    std::int64_t pts = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
    // Across a restart the decoder's guess at the best timestamp mistrusts the packets' own,
    // which are right within their run.
    if (table->restarts() && frame.pts != AV_NOPTS_VALUE)
        pts = table->tableTime(frame.pts, frame.pkt_pos >= 0 ? frame.pkt_pos : lastPacketPos);
    if (pts == AV_NOPTS_VALUE || pts < dropBeforePts)
        return -1;
    const int exact = table->indexOf(pts);
    return exact >= 0 ? exact : table->indexAtOrBefore(pts);
}

void VideoDecoder::State::receiveFrames(int target, bool& reached)
{
    while (avcodec_receive_frame(codec.get(), decoded.get()) == 0) {
        const int index = indexOf(*decoded);
        if (index < 0 || index >= table->frameCount()) {
            av_frame_unref(decoded.get());
            continue;
        }
        SharedFrame kept = share(decoded.get());
        av_frame_unref(decoded.get());
        {
            std::lock_guard lock(mutex);
            if (kept)
                keepLocked(index, std::move(kept));
        }
        produced.notify_all();
        lastIndex = std::max(lastIndex, index);
        if (index >= passStart && index <= target)
            passProduced[static_cast<size_t>(index - passStart)] = true;
        // Frames usually come out in order, but a damaged stream may send one far ahead first:
        // the pass goes on a little past the target before it gives the target up.
        if (index > target)
            ++passBeyondTarget;
        if (index == target || passBeyondTarget >= kOvershootFrames)
            reached = true;
    }
}

void VideoDecoder::State::keepLocked(int index, SharedFrame frame)
{
    const int first = wishIndex - std::max(kKeepBehind, wishBehind);
    const int last = wishIndex + wishAhead + kKeepAheadMargin;
    if (index < first || index > last)
        return;
    const std::int64_t bytes = std::max<std::int64_t>(bytesOf(*frame), 1);
    frameBytes = bytes;
    const auto existing = frames.find(index);
    if (existing != frames.end())
        eraseLocked(existing);
    frames.emplace(index, std::move(frame));
    keptBytes += bytes;
    for (auto it = frames.begin(); it != frames.end();)
        it->first < first || it->first > last ? eraseLocked(it++) : void(++it);
    trimLocked();
}

// The budget as given, grown by as much as the pictures need to keep kFramesKeptAtLeast of them.
std::int64_t VideoDecoder::State::budgetLocked() const
{
    const std::int64_t needed = frameBytes * kFramesKeptAtLeast;
    if (frameBytes <= 0 || needed <= kFrameCacheBudgetBytes || needed > kLargestBudgetBytes)
        return budgetBytes;
    return budgetBytes / kFrameCacheBudgetBytes * needed + budgetBytes % kFrameCacheBudgetBytes * needed / kFrameCacheBudgetBytes;
}

void VideoDecoder::State::trimLocked()
{
    const std::int64_t budget = budgetLocked();
    if (frameBytes > 0)
        budgetFrames = static_cast<int>(std::clamp<std::int64_t>(budget / frameBytes, 1, kKeepBehind + kKeepAheadMargin));
    // Over the budget, the frames the wish does not need go first, the farthest of them first.
    while (keptBytes > budget) {
        auto farthest = frames.end();
        for (auto it = frames.begin(); it != frames.end(); ++it)
            if (!wantedLocked(it->first) &&
                (farthest == frames.end() || std::abs(it->first - wishIndex) > std::abs(farthest->first - wishIndex)))
                farthest = it;
        if (farthest == frames.end())
            break;
        eraseLocked(farthest);
    }
}

void VideoDecoder::State::eraseLocked(std::map<int, SharedFrame>::iterator at)
{
    keptBytes -= std::max<std::int64_t>(bytesOf(*at->second), 1);
    frames.erase(at);
}

void VideoDecoder::State::markUnavailableLocked(int from, int to)
{
    for (int index = from; index <= to; ++index)
        if (frames.count(index) == 0)
            unavailable.insert(index);
    produced.notify_all();
}

} // namespace media
