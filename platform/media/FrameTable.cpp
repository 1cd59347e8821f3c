#include "FrameTable.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace media {

namespace {

// A movie with more frames than this is refused rather than indexed without bound.
constexpr size_t kMaxFrames = 4'000'000;
// In decode order a keyframe may show after the frames that follow it (open groups); decoding
// starts this many frames earlier so that those frames come out right too.
constexpr int kReorderSlackFrames = 16;
constexpr int kMaxTopLevelBoxes = 100'000;

bool isQuickTimeFamily(const AVFormatContext& format)
{
    return format.iformat && std::strncmp(format.iformat->name, "mov", 3) == 0;
}

std::uint64_t bigEndian(const std::uint8_t* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// A fragmented movie announces only its first samples in the header; the rest arrive with the
// fragments, so its index is not the whole track until every fragment has been read.
bool hasMovieFragments(MediaFile& file)
{
    std::int64_t offset = 0;
    for (int box = 0; box < kMaxTopLevelBoxes && offset + 8 <= file.sizeBytes(); ++box) {
        std::uint8_t header[16];
        if (file.read(header, sizeof header, offset) < 8)
            return false;
        std::uint64_t size = bigEndian(header, 4);
        if (std::memcmp(header + 4, "moof", 4) == 0 || std::memcmp(header + 4, "mvex", 4) == 0)
            return true;
        if (std::memcmp(header + 4, "moov", 4) == 0) {
            // mvex sits inside moov; a short look at moov's children finds it.
            std::uint8_t child[8];
            for (std::int64_t at = offset + 8; at + 8 <= offset + static_cast<std::int64_t>(size);) {
                if (file.read(child, 8, at) < 8)
                    break;
                if (std::memcmp(child + 4, "mvex", 4) == 0)
                    return true;
                const std::uint64_t childSize = bigEndian(child, 4);
                if (childSize < 8)
                    break;
                at += static_cast<std::int64_t>(childSize);
            }
        }
        if (size == 1)
            size = bigEndian(header + 8, 8);
        else if (size == 0)
            return false; // the box runs to the end of the file
        if (size < 8 || size > static_cast<std::uint64_t>(file.sizeBytes()))
            return false;
        offset += static_cast<std::int64_t>(size);
    }
    return false;
}

// The shift from a packet's decode time to its presentation time, read off the first packet.
std::int64_t presentationShift(Demuxer& demuxer, int streamIndex)
{
    PacketPtr packet = makePacket();
    if (!packet)
        return 0;
    for (int tries = 0; tries < 64 && av_read_frame(demuxer.format, packet.get()) >= 0; ++tries) {
        const bool ours = packet->stream_index == streamIndex;
        const std::int64_t shift = packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE
                                       ? packet->pts - packet->dts
                                       : 0;
        av_packet_unref(packet.get());
        if (ours)
            return shift;
    }
    return 0;
}

bool add(std::int64_t a, std::int64_t b, std::int64_t& sum) { return !__builtin_add_overflow(a, b, &sum); }

// Frame 0 of a table in decode order is the first picture decoded, a keyframe; where its packet
// carries a presentation time too (MPEG streams stamp most pictures with both, even where a few
// carry the decode time alone), every frame shows that long after its decode time. AVI stamps
// no picture with a presentation time (FFmpeg's guesses for some are the decode times) and its
// frames show at their decode times.
template <typename Stamps>
std::int64_t presentationDelayOf(const Stamps& stamps)
{
    const auto first = std::min_element(stamps.begin(), stamps.end(), [](const auto& a, const auto& b) {
        return a.dts != AV_NOPTS_VALUE && (b.dts == AV_NOPTS_VALUE || a.dts < b.dts);
    });
    std::int64_t delay = 0;
    if (first == stamps.end() || first->pts == AV_NOPTS_VALUE || first->dts == AV_NOPTS_VALUE ||
        __builtin_sub_overflow(first->pts, first->dts, &delay) || delay < 0)
        return 0;
    return delay;
}

struct Stamp {
    std::int64_t pts;
    std::int64_t dts;
    std::int64_t end;
    std::int64_t pos;
    bool key;
    std::size_t run = 0;
};

std::int64_t timeOf(const Stamp& stamp, bool decodeOrderOnly)
{
    return decodeOrderOnly || stamp.pts == AV_NOPTS_VALUE ? stamp.dts : stamp.pts;
}

// What the packets of a track showed besides their stamps.
struct StampsSeen {
    bool decodeOrderOnly = false;
    bool lengthsUnknown = false;
    bool discarded = false; // packets the demuxer marked to be left out
};

// Every stamped packet of the track, in file order.
OSErr readStamps(Demuxer& demuxer, int streamIndex, std::vector<Stamp>& stamps, StampsSeen& seen)
{
    PacketPtr packet = makePacket();
    if (!packet)
        return memFullErr;
    for (;;) {
        const int read = av_read_frame(demuxer.format, packet.get());
        if (read == AVERROR_EOF)
            return noErr;
        if (read == AVERROR_EXIT)
            return readErr; // the open's time ran out: refused, never shown cut short
        if (read < 0)
            return stamps.empty() ? invalidMovie : noErr; // a damaged tail leaves the frames before it
        seen.discarded = seen.discarded || (packet->stream_index == streamIndex && (packet->flags & AV_PKT_FLAG_DISCARD));
        if (packet->stream_index == streamIndex && !(packet->flags & AV_PKT_FLAG_DISCARD) &&
            (packet->pts != AV_NOPTS_VALUE || packet->dts != AV_NOPTS_VALUE)) {
            seen.decodeOrderOnly = seen.decodeOrderOnly || packet->pts == AV_NOPTS_VALUE;
            seen.lengthsUnknown = seen.lengthsUnknown || packet->duration <= 0;
            Stamp stamp{packet->pts, packet->dts, 0, packet->pos, (packet->flags & AV_PKT_FLAG_KEY) != 0};
            if (!add(timeOf(stamp, false), std::max<std::int64_t>(packet->duration, 1), stamp.end))
                return invalidMovie;
            stamps.push_back(stamp);
        }
        av_packet_unref(packet.get());
        if (stamps.size() > kMaxFrames)
            return movieTooLarge;
    }
}

// Splits the track where its timestamps start again: at a keyframe shown no later than a frame
// before it in its run. A keyframe is shown after every frame decoded before it, even in an open
// group, so only a new start of the timestamps puts one earlier. Each run is laid after the one
// before in the table's time. Runs need the packets' byte positions, rising through the file, to
// be told apart when decoding; without them the track stays one run, its frames numbered by their
// timestamps.
bool splitRuns(std::vector<Stamp>& stamps, std::vector<TimestampRun>& runs)
{
    if (stamps.empty())
        return true;
    struct Span {
        std::int64_t first = std::numeric_limits<std::int64_t>::max();
        std::int64_t latest = std::numeric_limits<std::int64_t>::min();
        std::int64_t end = std::numeric_limits<std::int64_t>::min();
        std::int64_t firstPos = 0;
    };
    std::vector<Span> spans{Span{.firstPos = stamps.front().pos}};
    bool positioned = true;
    std::int64_t lastPos = 0;
    for (Stamp& stamp : stamps) {
        positioned = positioned && stamp.pos >= lastPos;
        lastPos = stamp.pos;
        const std::int64_t time = timeOf(stamp, false);
        if (stamp.key && time <= spans.back().latest)
            spans.push_back(Span{.firstPos = stamp.pos});
        Span& span = spans.back();
        span.first = std::min(span.first, time);
        span.latest = std::max(span.latest, time);
        span.end = std::max(span.end, stamp.end);
        stamp.run = spans.size() - 1;
    }
    if (!positioned) {
        for (Stamp& stamp : stamps)
            stamp.run = 0;
        spans.resize(1);
    }
    runs.clear();
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        std::int64_t previousEnd = 0;
        if (i > 0 && (!add(spans[i - 1].end, offset, previousEnd) ||
                      __builtin_sub_overflow(previousEnd, spans[i].first, &offset)))
            return false;
        std::int64_t start = 0;
        if (!add(spans[i].first, offset, start))
            return false;
        runs.push_back({spans[i].firstPos, offset, start});
    }
    return true;
}

} // namespace

FrameTable::FrameTable(std::vector<std::int64_t> sortedPts, std::vector<KeyPoint> keys, std::int64_t endPts,
                       FrameTimes times)
    : m_pts(std::move(sortedPts)), m_keys(std::move(keys)), m_endPts(endPts), m_times(times)
{
}

Result<FrameTable> FrameTable::build(Demuxer& demuxer, int streamIndex)
{
    AVFormatContext* format = demuxer.format;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    if (auto fromTheIndex = fromIndex(demuxer, streamIndex))
        return std::move(*fromTheIndex);
    return fromPackets(demuxer, streamIndex);
}

// QuickTime's sample tables list every frame with its decode time and whether it is a key, so a
// track whose frames are not reordered has its table without reading a single sample.
std::optional<Result<FrameTable>> FrameTable::fromIndex(Demuxer& demuxer, int streamIndex)
{
    AVStream* stream = demuxer.format->streams[streamIndex];
    const int count = avformat_index_get_entries_count(stream);
    if (!isQuickTimeFamily(*demuxer.format) || stream->codecpar->video_delay != 0 || count <= 0 ||
        static_cast<size_t>(count) > kMaxFrames || hasMovieFragments(*demuxer.file))
        return std::nullopt;
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (!entry || entry->timestamp == AV_NOPTS_VALUE)
            return std::nullopt;
    }
    const std::int64_t shift = presentationShift(demuxer, streamIndex);
    std::vector<std::int64_t> pts;
    std::vector<KeyPoint> keys;
    pts.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (entry->flags & AVINDEX_DISCARD_FRAME)
            continue;
        std::int64_t time = 0;
        if (!add(entry->timestamp, shift, time))
            return invalidMovie;
        pts.push_back(time);
        if (entry->flags & AVINDEX_KEYFRAME)
            keys.push_back({time, entry->timestamp});
    }
    if (pts.empty())
        return invalidMovie;
    const std::int64_t last = *std::max_element(pts.begin(), pts.end());
    std::int64_t step = 1;
    if (pts.size() > 1)
        step = std::max<std::int64_t>(1, last - pts[pts.size() - 2]);
    std::int64_t endPts = 0;
    if (!add(last, step, endPts))
        return invalidMovie;
    return finish(std::move(pts), std::move(keys), endPts, FrameTimes::Presentation, false);
}

Result<FrameTable> FrameTable::fromPackets(Demuxer& demuxer, int streamIndex)
{
    std::vector<Stamp> stamps;
    StampsSeen seen;
    if (const OSErr read = readStamps(demuxer, streamIndex, stamps, seen); read != noErr)
        return read;
    const bool decodeOrderOnly = seen.decodeOrderOnly;
    // Where packets carry decode times only, any presentation time a few of them carry is a
    // guess that does not number the frames: the decode times do.
    const FrameTimes times = decodeOrderOnly ? FrameTimes::DecodeOrder : FrameTimes::Presentation;
    std::vector<TimestampRun> runs;
    if (!decodeOrderOnly && !splitRuns(stamps, runs))
        return invalidMovie;
    std::vector<std::int64_t> pts;
    std::vector<KeyPoint> keys;
    std::int64_t endPts = 0;
    for (const Stamp& stamp : stamps) {
        if (decodeOrderOnly && stamp.dts == AV_NOPTS_VALUE)
            continue;
        std::int64_t time = timeOf(stamp, decodeOrderOnly);
        std::int64_t end = stamp.end;
        if (decodeOrderOnly && !add(stamp.dts, std::max<std::int64_t>(stamp.end - time, 1), end))
            return invalidMovie;
        const std::int64_t offset = runs.empty() ? 0 : runs[stamp.run].offset;
        if (!add(time, offset, time) || !add(end, offset, end))
            return invalidMovie;
        pts.push_back(time);
        endPts = pts.size() == 1 ? end : std::max(endPts, end);
        if (stamp.key)
            keys.push_back({time, stamp.dts != AV_NOPTS_VALUE ? stamp.dts : time - offset, stamp.pos});
    }
    auto table = finish(std::move(pts), std::move(keys), endPts, times, seen.lengthsUnknown, std::move(runs));
    if (table.ok() && decodeOrderOnly)
        table.value().m_presentationDelay = presentationDelayOf(stamps);
    // Fragments whose times overlap or go back (stored out of order) have their samples left
    // out by the demuxer, and its index is no longer in time order: a seek by time may land
    // past the keyframe the table names.
    if (table.ok())
        table.value().m_seekMayPassKeys = seen.discarded && hasMovieFragments(*demuxer.file);
    return table;
}

Result<FrameTable> FrameTable::finish(std::vector<std::int64_t> pts, std::vector<KeyPoint> keys, std::int64_t endPts,
                                      FrameTimes times, bool lengthsUnknown, std::vector<TimestampRun> runs)
{
    if (pts.empty())
        return invalidMovie;
    std::sort(pts.begin(), pts.end());
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    // Containers that stamp only where a frame starts (FLV, ASF) leave the last frame without a
    // length; it lasts as long as the one before it, as the frames of a steady rate do.
    if (lengthsUnknown && pts.size() > 1) {
        std::int64_t lastEnd = 0;
        if (!add(pts.back(), pts.back() - pts[pts.size() - 2], lastEnd))
            return invalidMovie;
        endPts = std::max(endPts, lastEnd);
    }
    // Every time in the movie is measured from its first frame, so that span must be a number.
    std::int64_t span = 0;
    if (__builtin_sub_overflow(endPts, pts.front(), &span) || span <= 0 || endPts < pts.back())
        return invalidMovie;
    std::sort(keys.begin(), keys.end(), [](const KeyPoint& a, const KeyPoint& b) { return a.pts < b.pts; });
    // A stream whose first packet is not flagged as a key still has to start somewhere.
    if (keys.empty() || keys.front().pts > pts.front())
        keys.insert(keys.begin(), KeyPoint{pts.front(), pts.front()});
    FrameTable table(std::move(pts), std::move(keys), endPts, times);
    table.m_runs = std::move(runs);
    return table;
}

std::int64_t FrameTable::tableTime(std::int64_t pts, std::int64_t pos) const
{
    const auto after = std::upper_bound(m_runs.begin(), m_runs.end(), pos, [](std::int64_t at, const TimestampRun& run) {
        return at < run.firstPos;
    });
    std::int64_t time = pts;
    if (after != m_runs.begin() && !add(pts, (after - 1)->offset, time))
        return pts;
    return time;
}

int FrameTable::indexAtOrBefore(std::int64_t time) const
{
    const auto after = std::upper_bound(m_pts.begin(), m_pts.end(), time);
    if (after == m_pts.begin())
        return 0;
    return static_cast<int>(after - m_pts.begin()) - 1;
}

int FrameTable::firstIndexAtOrAfter(std::int64_t time) const
{
    return static_cast<int>(std::lower_bound(m_pts.begin(), m_pts.end(), time) - m_pts.begin());
}

int FrameTable::indexOf(std::int64_t time) const
{
    const auto found = std::lower_bound(m_pts.begin(), m_pts.end(), time);
    if (found == m_pts.end() || *found != time)
        return -1;
    return static_cast<int>(found - m_pts.begin());
}

KeyPoint FrameTable::keyPointFor(int index) const
{
    if (m_times == FrameTimes::DecodeOrder)
        index -= kReorderSlackFrames;
    const std::int64_t time = pts(std::clamp(index, 0, frameCount() - 1));
    auto after = std::upper_bound(m_keys.begin(), m_keys.end(), time,
                                  [](std::int64_t t, const KeyPoint& key) { return t < key.pts; });
    if (after == m_keys.begin())
        return m_keys.front();
    return *(after - 1);
}

int FrameTable::groupStart(int index) const { return indexAtOrBefore(keyPointFor(index).pts); }

int FrameTable::nextGroupStart(int index) const
{
    const std::int64_t time = pts(std::clamp(index, 0, frameCount() - 1));
    auto after = std::upper_bound(m_keys.begin(), m_keys.end(), time,
                                  [](std::int64_t t, const KeyPoint& key) { return t < key.pts; });
    if (after == m_keys.end())
        return frameCount();
    return indexAtOrBefore(after->pts);
}

} // namespace media
