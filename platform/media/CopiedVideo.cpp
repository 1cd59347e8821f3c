#include "CopiedVideo.h"

#include "CleanStarts.h"
#include "PictureReader.h"

#include <algorithm>
#include <cstring>

namespace media {

namespace {

constexpr std::int64_t kUntimed = INT64_MIN;

// The track keeps its source's tick, made fine enough (as the mov muxer itself would) that
// moving decode times by single ticks stays well inside a frame.
constexpr int kLeastTrackScale = 10000;

AVRational trackTimeBase(AVRational sourceTick)
{
    std::int64_t scale = sourceTick.den;
    while (scale < kLeastTrackScale && scale * 2 <= INT32_MAX)
        scale *= 2;
    return {1, static_cast<int>(scale)};
}

bool sameKind(const AVCodecParameters& a, const AVCodecParameters& b)
{
    return a.codec_id == b.codec_id && a.width == b.width && a.height == b.height && a.format == b.format &&
           a.extradata_size == b.extradata_size &&
           (a.extradata_size == 0 ||
            std::memcmp(a.extradata, b.extradata, static_cast<size_t>(a.extradata_size)) == 0);
}

// Movie time rounds, so what lies this many track ticks past an edit's end is surely outside it.
std::int64_t roundingSlack(AVRational timeBase, TimeScale movieScale)
{
    return av_rescale_rnd(1, timeBase.den, static_cast<std::int64_t>(movieScale) * timeBase.num,
                          AV_ROUND_UP) +
           1;
}

bool movieTakes(AVCodecID codec)
{
    return avformat_query_codec(av_guess_format("mov", nullptr, nullptr), codec, FF_COMPLIANCE_NORMAL) == 1;
}

} // namespace

CopiedVideo::CopiedVideo(const EditList& edits, AVCodecParameters* parameters, AVRational timeBase)
    : m_edits(edits), m_parameters(parameters), m_timeBase(timeBase)
{
}

CopiedVideo::~CopiedVideo()
{
    avcodec_parameters_free(&m_parameters);
}

Result<std::unique_ptr<CopiedVideo>> CopiedVideo::create(const EditList& edits, std::int64_t leastLead)
{
    std::map<const MediaFile*, std::unique_ptr<PictureReader>> readers;
    const AVCodecParameters* kind = nullptr;
    for (const Segment& segment : edits.segments()) {
        const MovieSource& source = *segment.source;
        // A segment without a picture leaves a gap that no edit of copied samples can hold.
        if (!source.hasPicture() || source.table->times() != FrameTimes::Presentation)
            return std::unique_ptr<CopiedVideo>{};
        if (!readers.count(source.file.get())) {
            auto reader = PictureReader::open(source);
            if (!reader.ok())
                return reader.error();
            readers.emplace(source.file.get(), reader.take());
        }
        const AVCodecParameters& parameters = readers[source.file.get()]->parameters();
        if (kind && !sameKind(*kind, parameters))
            return std::unique_ptr<CopiedVideo>{};
        kind = &parameters;
    }
    if (!kind || !movieTakes(kind->codec_id))
        return std::unique_ptr<CopiedVideo>{};
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    if (!parameters || avcodec_parameters_copy(parameters, kind) < 0) {
        avcodec_parameters_free(&parameters);
        return memFullErr;
    }
    parameters->codec_tag = 0;
    std::unique_ptr<CopiedVideo> video(
        new CopiedVideo(edits, parameters, trackTimeBase(edits.segments().front().source->tick)));
    video->m_readers = std::move(readers);
    video->m_lead = leastLead;
    const OSErr learnt = video->learnLead();
    if (learnt == noErr)
        return video;
    if (video->m_refusal == Refusal::NotCopyable)
        return std::unique_ptr<CopiedVideo>{};
    return learnt;
}

PictureReader& CopiedVideo::readerOf(const MovieSource& source)
{
    return *m_readers.at(source.file.get());
}

std::int64_t CopiedVideo::toTrack(const MovieSource& source, std::int64_t ticks) const
{
    return av_rescale_q(ticks, source.tick, m_timeBase);
}

OSErr CopiedVideo::refuse(Refusal refusal)
{
    m_refusal = refusal;
    return badFileFormat;
}

// The lead is the longest any run's first shown sample needs ahead of its first frame, which
// is found at the start of every segment; a source that restarts inside a segment may need
// more, which is no more than its longest reorder (the largest gap between a sample's decode
// and presentation times), so that is taken too.
OSErr CopiedVideo::learnLead()
{
    for (const Segment& segment : m_edits.segments()) {
        const MovieSource& source = *segment.source;
        if (segment.endFrame() <= segment.firstFrame())
            continue;
        PictureReader& reader = readerOf(source);
        auto packet = reader.seekTo(source.table->keyPointFor(segment.firstFrame()));
        const std::int64_t firstFrame = toTrack(source, source.table->pts(segment.firstFrame()));
        for (;;) {
            if (!packet.ok())
                return packet.error();
            const AVPacket* got = packet.value().get();
            if (!got && !reader.readsFromStart()) {
                packet = reader.fromStart();
                continue;
            }
            if (!got || got->pts == AV_NOPTS_VALUE)
                return refuse(Refusal::NotCopyable);
            const bool timed = got->dts != AV_NOPTS_VALUE;
            if (timed)
                m_lead = std::max(m_lead, toTrack(source, got->pts) - toTrack(source, got->dts));
            if (!isDiscarded(*got) && got->pts >= segment.mediaStart && got->pts < segment.mediaEnd) {
                if (timed)
                    m_lead = std::max(m_lead, firstFrame - toTrack(source, got->dts));
                break;
            }
            bool restarted = false;
            packet = reader.read(restarted);
        }
    }
    return noErr;
}

OSErr CopiedVideo::startSegment()
{
    const std::vector<Segment>& segments = m_edits.segments();
    while (m_segment < segments.size() && segments[m_segment].endFrame() <= segments[m_segment].firstFrame())
        ++m_segment;
    if (m_segment >= segments.size())
        return noErr;
    const Segment& segment = segments[m_segment];
    m_key = segment.source->table->keyPointFor(segment.firstFrame());
    return enterSegment(readerOf(*segment.source).seekTo(m_key));
}

OSErr CopiedVideo::enterSegment(Result<PacketPtr> first)
{
    if (!first.ok())
        return first.error();
    if (!first.value())
        return refuse(Refusal::NotCopyable);
    const Segment& segment = m_edits.segments()[m_segment];
    const MovieSource& source = *segment.source;
    m_inSegment = true;
    m_shownInSegment = 0;
    m_startTicks = segment.mediaStart;
    m_endTicks = segment.mediaEnd;
    m_endInTrack = toTrack(source, segment.mediaEnd);
    const std::int64_t firstFrameTicks = source.table->pts(segment.firstFrame());
    m_piece = Piece{firstFrameTicks, toTrack(source, firstFrameTicks), 0, 0, {}, {}};
    return take(first.take(), false);
}

OSErr CopiedVideo::take(PacketPtr packet, bool restarted)
{
    const Segment& segment = m_edits.segments()[m_segment];
    const MovieSource& source = *segment.source;
    if (packet->pts == AV_NOPTS_VALUE)
        return refuse(Refusal::NotCopyable);
    const bool discarded = isDiscarded(*packet);
    const bool shown = !discarded && packet->pts >= m_startTicks && packet->pts < m_endTicks;
    if (restarted) {
        if (!isKey(*packet))
            return refuse(Refusal::NotCopyable);
        if (m_piece.shown == 0) {
            m_piece.ahead.clear();
        } else {
            const std::int64_t nextFrame = source.table->pts(segment.firstFrame() + m_shownInSegment);
            if (const OSErr ended = endPiece(nextFrame, false); ended != noErr)
                return ended;
            m_piece = Piece{nextFrame, toTrack(source, nextFrame), 0, 0, {}, {}};
        }
    }
    // Decoding may start at any keyframe up to the group's; the latest keeps the run shortest.
    if (m_piece.shown == 0 && !restarted && startsGroupOrEarlier(*packet, m_key))
        m_piece.ahead.clear();
    Copied copied{std::move(packet), 0, 0, 0};
    copied.pts = toTrack(source, copied.packet->pts);
    copied.dts = copied.packet->dts != AV_NOPTS_VALUE ? toTrack(source, copied.packet->dts) : kUntimed;
    copied.duration =
        std::max<std::int64_t>(av_rescale_q(copied.packet->duration, source.tick, m_timeBase), 1);
    // A sample after the segment (decoded for the frames before it) or one its own source never
    // shows is presented past the edit, which the movie time scale may round a little longer
    // than the segment.
    if (!shown && copied.pts >= toTrack(source, m_startTicks))
        copied.pts = std::max(copied.pts, m_endInTrack + roundingSlack(m_timeBase, m_edits.timeScale()));
    OSErr placed = noErr;
    if (m_piece.shown == 0 && !shown)
        m_piece.ahead.push_back(std::move(copied));
    else if (m_piece.shown == 0)
        placed = startShowing(std::move(copied));
    else
        placed = stamp(std::move(copied));
    if (placed != noErr)
        return placed;
    if (shown) {
        ++m_piece.shown;
        ++m_shownInSegment;
    }
    if (m_shownInSegment == segment.endFrame() - segment.firstFrame()) {
        if (const OSErr ended = endPiece(m_endTicks, m_segment + 1 == m_edits.segments().size());
            ended != noErr)
            return ended;
        m_inSegment = false;
        ++m_segment;
    }
    return noErr;
}

OSErr CopiedVideo::startShowing(Copied first)
{
    const std::int64_t lead = first.dts != kUntimed ? m_piece.firstFrame - first.dts : 0;
    if (lead > m_lead) {
        m_leadNeeded = std::max(m_leadNeeded, lead);
        return refuse(Refusal::LongerLead);
    }
    const AVPacket& start = m_piece.ahead.empty() ? *first.packet : *m_piece.ahead.front().packet;
    if (!startsAfresh(start, *m_parameters, m_parameters->video_delay > 0))
        return refuse(Refusal::NotCopyable);
    m_piece.restart.reset(av_packet_clone(&start));
    first.dts = m_piece.firstFrame - m_lead;
    // The samples ahead are there only to be decoded before the first shown one, so their times
    // are free. They go one tick apart just before it: FFmpeg's demuxer dates them back from the
    // edit's start by the gaps between their decode times, and a group dated a second back would
    // put the demuxer's index out of time order there, where a seek may land anywhere.
    const auto count = static_cast<std::int64_t>(m_piece.ahead.size());
    for (std::int64_t i = 0; i < count; ++i) {
        Copied& ahead = m_piece.ahead[static_cast<std::size_t>(i)];
        ahead.dts = first.dts - (count - i);
        ahead.pts = m_piece.firstFrame - (count - i);
    }
    // Every later sample of the run is decoded after the first shown one, so presented no
    // earlier than its decode time either: nothing of the run comes before lowest.
    const std::int64_t lowest = std::min(first.dts, m_piece.firstFrame - count);
    const std::int64_t firstDts = first.dts - count;
    m_piece.offset = m_anyStamped ? std::max(m_lastDts + 1 - firstDts, m_floor - lowest) : -firstDts;
    std::vector<Copied> ahead = std::move(m_piece.ahead);
    m_piece.ahead.clear();
    for (Copied& copied : ahead)
        if (const OSErr stamped = stamp(std::move(copied)); stamped != noErr)
            return stamped;
    return stamp(std::move(first));
}

OSErr CopiedVideo::stamp(Copied copied)
{
    AVPacket& packet = *copied.packet;
    packet.pts = copied.pts + m_piece.offset;
    // A sample the demuxer gave no decode time is decoded right after the one before it.
    packet.dts = copied.dts != kUntimed ? copied.dts + m_piece.offset : m_lastDts + 1;
    packet.duration = copied.duration;
    packet.flags &= ~AV_PKT_FLAG_DISCARD;
    if (packet.pts < packet.dts || (m_anyStamped && packet.dts <= m_lastDts))
        return refuse(Refusal::NotCopyable);
    m_anyStamped = true;
    m_lastDts = packet.dts;
    m_maxPts = std::max(m_maxPts, packet.pts);
    m_ready.push_back(std::move(copied.packet));
    return noErr;
}

OSErr CopiedVideo::endPiece(std::int64_t endTicks, bool last)
{
    if (m_piece.shown == 0)
        return noErr;
    const std::int64_t from = m_edits.offsetInSegment(m_segment, m_piece.firstFrameTicks);
    const std::int64_t to = endTicks == m_endTicks ? m_edits.segmentDuration(m_segment)
                                                   : m_edits.offsetInSegment(m_segment, endTicks);
    const TrackEdit edit{m_piece.firstFrame + m_piece.offset, to - from};
    m_trackEdits.push_back(edit);
    const std::int64_t shownUntil =
        edit.mediaTime + av_rescale_rnd(edit.movieDuration, m_timeBase.den,
                                        static_cast<std::int64_t>(m_edits.timeScale()) * m_timeBase.num,
                                        AV_ROUND_UP);
    const std::int64_t slack = roundingSlack(m_timeBase, m_edits.timeScale());
    // FFmpeg's demuxer reads on past an edit of reordered frames up to the second keyframe after
    // it, and counts the frames it reads there (none of them shown) into the track's reorder
    // delay: a run followed by a long group would make every decoder hold back 16 frames. The
    // run's own keyframe once more, unseen, ends that reading at the next run's start.
    if (!last && m_piece.restart && m_parameters->video_delay > 0) {
        Copied closing{std::move(m_piece.restart), shownUntil + slack - m_piece.offset, kUntimed, 1};
        if (const OSErr stamped = stamp(std::move(closing)); stamped != noErr)
            return stamped;
    }
    m_floor = std::max({m_floor, m_maxPts + 1, shownUntil + slack});
    return noErr;
}

Result<PacketPtr> CopiedVideo::next()
{
    while (m_ready.empty()) {
        if (m_refusal != Refusal::None)
            return badFileFormat;
        if (!m_inSegment) {
            if (m_segment >= m_edits.segments().size())
                return PacketPtr{};
            if (const OSErr started = startSegment(); started != noErr)
                return started;
            continue;
        }
        PictureReader& reader = readerOf(*m_edits.segments()[m_segment].source);
        bool restarted = false;
        auto packet = reader.read(restarted);
        if (!packet.ok())
            return packet.error();
        // The seek landed past the segment's frames (in an edited source), or the file ends
        // before the frames its table lists.
        if (!packet.value() && m_shownInSegment == 0 && !reader.readsFromStart()) {
            if (const OSErr entered = enterSegment(reader.fromStart()); entered != noErr)
                return entered;
            continue;
        }
        if (!packet.value())
            return refuse(Refusal::NotCopyable);
        if (const OSErr taken = take(packet.take(), restarted); taken != noErr)
            return taken;
    }
    PacketPtr packet = std::move(m_ready.front());
    m_ready.pop_front();
    return packet;
}

} // namespace media
