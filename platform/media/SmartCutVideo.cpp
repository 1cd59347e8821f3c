#include "SmartCutVideo.h"

#include "AvcBitstream.h"
#include "CleanStarts.h"

#include <algorithm>
#include <cstring>

namespace media {

namespace {

// The track keeps its source's tick, made fine enough (as the mov muxer itself would) that the
// movie's own times fall close to the frames' times.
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

bool movieTakes(AVCodecID codec)
{
    return avformat_query_codec(av_guess_format("mov", nullptr, nullptr), codec, FF_COMPLIANCE_NORMAL) == 1;
}

bool encodesAny(const std::vector<CutPart>& parts)
{
    return std::any_of(parts.begin(), parts.end(),
                       [](const CutPart& part) { return part.kind == CutPart::Kind::Encode; });
}

// Split groups can be encoded to join the source's samples: H.264 kept as QuickTime keeps it.
bool canEncodeParts(const AVCodecParameters& kind)
{
    return avcLengthBytes(kind) > 0 && !inBandParameterSets(kind).empty() &&
           avcodec_find_encoder_by_name("libx264");
}

bool startsWith(const AVPacket& packet, const std::string& bytes)
{
    return packet.size >= static_cast<int>(bytes.size()) &&
           std::memcmp(packet.data, bytes.data(), bytes.size()) == 0;
}

// The readers of the segments' sources and the one kind of picture they all have, or no kind.
Result<const AVCodecParameters*>
commonKind(const EditList& edits, std::map<const MediaFile*, std::unique_ptr<PictureReader>>& readers)
{
    const AVCodecParameters* kind = nullptr;
    for (const Segment& segment : edits.segments()) {
        const MovieSource& source = *segment.source;
        if (!source.hasPicture() || source.table->times() != FrameTimes::Presentation)
            return nullptr;
        if (!readers.count(source.file.get())) {
            auto reader = PictureReader::open(source);
            if (!reader.ok())
                return reader.error();
            readers.emplace(source.file.get(), reader.take());
        }
        const AVCodecParameters& parameters = readers[source.file.get()]->parameters();
        if (kind && !sameKind(*kind, parameters))
            return nullptr;
        kind = &parameters;
    }
    return kind && movieTakes(kind->codec_id) ? kind : nullptr;
}

} // namespace

SmartCutVideo::SmartCutVideo(const EditList& edits, AVCodecParameters* parameters, AVRational timeBase,
                             std::vector<CutPart> parts)
    : m_edits(edits), m_parameters(parameters), m_timeBase(timeBase), m_parts(std::move(parts))
{
}

SmartCutVideo::~SmartCutVideo()
{
    avcodec_parameters_free(&m_parameters);
}

Result<std::unique_ptr<SmartCutVideo>> SmartCutVideo::create(const EditList& edits)
{
    std::map<const MediaFile*, std::unique_ptr<PictureReader>> readers;
    auto kind = commonKind(edits, readers);
    if (!kind.ok())
        return kind.error();
    if (!kind.value())
        return std::unique_ptr<SmartCutVideo>{};
    std::vector<CutPart> parts = planCuts(edits);
    if (parts.empty() || (encodesAny(parts) && !canEncodeParts(*kind.value())))
        return std::unique_ptr<SmartCutVideo>{};
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    if (!parameters || avcodec_parameters_copy(parameters, kind.value()) < 0) {
        avcodec_parameters_free(&parameters);
        return memFullErr;
    }
    parameters->codec_tag = 0;
    std::unique_ptr<SmartCutVideo> video(new SmartCutVideo(
        edits, parameters, trackTimeBase(edits.segments().front().source->tick), std::move(parts)));
    video->m_readers = std::move(readers);
    video->placeSegments();
    video->learnLead();
    video->startEncodings();
    return video;
}

std::int64_t SmartCutVideo::toTrack(const MovieSource& source, std::int64_t ticks) const
{
    return av_rescale_q(ticks, source.tick, m_timeBase);
}

// Each segment's frames keep their movie times, rounded to the track's tick; where rounding would
// make a segment start before the one ahead of it ends, it starts at that end.
void SmartCutVideo::placeSegments()
{
    std::int64_t previousEnd = INT64_MIN;
    for (std::size_t i = 0; i < m_edits.segments().size(); ++i) {
        const Segment& segment = m_edits.segments()[i];
        const MovieSource& source = *segment.source;
        const std::int64_t start =
            av_rescale_q(m_edits.segmentStart(i), {1, m_edits.timeScale()}, m_timeBase);
        std::int64_t offset = start - toTrack(source, segment.mediaStart);
        if (previousEnd != INT64_MIN)
            offset = std::max(offset, previousEnd - toTrack(source, segment.mediaStart));
        m_segmentOffsets.push_back(offset);
        previousEnd = toTrack(source, segment.mediaEnd) + offset;
    }
}

// How long before its frame a run's keyframe is decoded where the source gives no decode times
// (Matroska's demuxer after a seek): the time its frame waits behind the frames a decoder holds
// back for reordering, as a muxer would time them.
std::int64_t SmartCutVideo::reorderLead(const CutPart& part) const
{
    const FrameTable& table = *m_edits.segments()[part.segment].source->table;
    const MovieSource& source = *m_edits.segments()[part.segment].source;
    const int heldBack = std::min(part.firstFrame + m_parameters->video_delay, table.frameCount() - 1);
    return toTrack(source, table.pts(heldBack)) - toTrack(source, table.pts(part.firstFrame));
}

// The longest lead of any copied run's first keyframe, as the sources' tables have it or as it
// would be timed without decode times; each run is checked against it as it is read.
void SmartCutVideo::learnLead()
{
    for (const CutPart& part : m_parts) {
        if (part.kind != CutPart::Kind::Copy)
            continue;
        const MovieSource& source = *m_edits.segments()[part.segment].source;
        const KeyPoint key = source.table->keyPointFor(part.firstFrame);
        m_lead = std::max({m_lead, toTrack(source, key.pts) - toTrack(source, key.dts), reorderLead(part)});
    }
}

void SmartCutVideo::startEncodings()
{
    std::vector<CutPart> encoded;
    for (const CutPart& part : m_parts) {
        m_encodingOf.push_back(encoded.size());
        if (part.kind == CutPart::Kind::Encode)
            encoded.push_back(part);
    }
    if (encoded.empty())
        return;
    m_inBandSets = inBandParameterSets(*m_parameters);
    m_encodings = std::make_unique<PartEncodings>(m_edits, std::move(encoded), m_timeBase);
}

PictureReader& SmartCutVideo::readerOf(const MovieSource& source)
{
    return *m_readers.at(source.file.get());
}

OSErr SmartCutVideo::refuse()
{
    m_refused = true;
    return badFileFormat;
}

std::vector<TrackEdit> SmartCutVideo::edits() const
{
    if (m_lead == 0)
        return {};
    return {TrackEdit{m_lead, m_edits.duration()}};
}

Result<PacketPtr> SmartCutVideo::next()
{
    while (m_ready.empty()) {
        if (m_refused)
            return badFileFormat;
        if (m_part == m_parts.size())
            return PacketPtr{};
        const CutPart& part = m_parts[m_part];
        OSErr stepped = noErr;
        if (part.kind == CutPart::Kind::Encode)
            stepped = takeEncoded(part);
        else
            stepped = m_inPart ? copyNext(part) : startCopy(part);
        if (stepped != noErr)
            return stepped;
    }
    PacketPtr packet = std::move(m_ready.front());
    m_ready.pop_front();
    return packet;
}

// An encoded frame is decoded exactly the lead before it is shown.
OSErr SmartCutVideo::takeEncoded(const CutPart& part)
{
    auto packets = m_encodings->take(m_encodingOf[m_part]);
    if (!packets.ok())
        return packets.error() == badImageDescription || packets.error() == readErr ? refuse()
                                                                                    : packets.error();
    const std::int64_t offset = m_segmentOffsets[part.segment];
    for (PacketPtr& packet : packets.value()) {
        const std::int64_t shown = packet->pts + offset;
        if (const OSErr placed = place(std::move(packet), shown + m_lead, shown); placed != noErr)
            return placed;
    }
    ++m_part;
    return noErr;
}

// A copied run starts at its first group's keyframe, which a seek may land before.
OSErr SmartCutVideo::startCopy(const CutPart& part)
{
    const MovieSource& source = *m_edits.segments()[part.segment].source;
    const std::int64_t firstPts = source.table->pts(part.firstFrame);
    PictureReader& reader = readerOf(source);
    auto packet = reader.seekTo(source.table->keyPointFor(part.firstFrame));
    for (;;) {
        if (!packet.ok())
            return packet.error();
        const AVPacket* got = packet.value().get();
        if (!got || got->pts == AV_NOPTS_VALUE || got->pts > firstPts)
            return refuse();
        if (got->pts == firstPts)
            break;
        bool restarted = false;
        packet = reader.read(restarted);
    }
    const AVPacket& key = *packet.value();
    if (!isKey(key) || isDiscarded(key) || !startsAfresh(key, *m_parameters, m_parameters->video_delay > 0))
        return refuse();
    m_timedByFrames = key.dts == AV_NOPTS_VALUE;
    m_runLead = m_timedByFrames ? reorderLead(part) : toTrack(source, key.pts) - toTrack(source, key.dts);
    if (m_runLead > m_lead || m_runLead < 0)
        return refuse();
    m_inPart = true;
    m_copied = 0;
    return copySample(part, packet.take());
}

OSErr SmartCutVideo::copyNext(const CutPart& part)
{
    bool restarted = false;
    auto packet = readerOf(*m_edits.segments()[part.segment].source).read(restarted);
    if (!packet.ok())
        return packet.error();
    if (!packet.value() || restarted)
        return refuse();
    return copySample(part, packet.take());
}

// A copied sample keeps its own times, moved with its run so that the run's first keyframe is
// decoded at its frame's time and shown the track's lead later. In a run without decode times
// the n-th sample is decoded at the time of the run's n-th frame.
OSErr SmartCutVideo::copySample(const CutPart& part, PacketPtr packet)
{
    const MovieSource& source = *m_edits.segments()[part.segment].source;
    const FrameTable& table = *source.table;
    const std::int64_t endPts = part.endFrame < table.frameCount() ? table.pts(part.endFrame) : INT64_MAX;
    if (isDiscarded(*packet) || packet->pts < table.pts(part.firstFrame) || packet->pts >= endPts ||
        (!m_timedByFrames && packet->dts == AV_NOPTS_VALUE))
        return refuse();
    const std::int64_t sourceDts = m_timedByFrames
                                       ? toTrack(source, table.pts(part.firstFrame + m_copied)) - m_runLead
                                       : toTrack(source, packet->dts);
    if (isKey(*packet) && !m_inBandSets.empty() && !startsWith(*packet, m_inBandSets) &&
        !prependToPacket(*packet, m_inBandSets))
        return memFullErr;
    const std::int64_t offset = m_segmentOffsets[part.segment];
    const std::int64_t pts = toTrack(source, packet->pts) + offset + m_lead;
    const std::int64_t dts = sourceDts + offset + m_runLead;
    packet->duration = std::max<std::int64_t>(av_rescale_q(packet->duration, source.tick, m_timeBase), 1);
    if (const OSErr placed = place(std::move(packet), pts, dts); placed != noErr)
        return placed;
    if (++m_copied == part.endFrame - part.firstFrame) {
        m_inPart = false;
        ++m_part;
    }
    return noErr;
}

OSErr SmartCutVideo::place(PacketPtr packet, std::int64_t pts, std::int64_t dts)
{
    if (pts < dts || (m_anyPlaced && dts <= m_lastDts))
        return refuse();
    packet->pts = pts;
    packet->dts = dts;
    packet->flags &= ~AV_PKT_FLAG_DISCARD;
    m_anyPlaced = true;
    m_lastDts = dts;
    m_ready.push_back(std::move(packet));
    return noErr;
}

} // namespace media
