/*
 * Reads one source's picture packets in file order and positions the reading for a group. seekTo
 * tries the demuxer's own seek, checks the first packet that comes, and otherwise starts over with
 * a new demuxer. Each read remembers its packet's decode time and flags, from which the next one
 * tells whether decoding restarted.
 */
#include "PictureReader.h"

namespace media {

namespace {

Result<DemuxerPtr> openPictureDemuxer(const MovieSource& source)
{
    auto demuxer = openDemuxer(source.file, std::chrono::steady_clock::now() + kOpenDeadline);
    if (!demuxer.ok())
        return demuxer.error();
    AVFormatContext* format = demuxer.value()->format;
    if (source.videoIndex < 0 || source.videoIndex >= static_cast<int>(format->nb_streams))
        return invalidMovie;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard =
            static_cast<int>(i) == source.videoIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    return demuxer;
}

} // namespace

bool startsGroupOrEarlier(const AVPacket& packet, const KeyPoint& key)
{
    // For a key with dts 900 and pts 1000, a keyframe with dts 900 passes and one with dts 1200
    // does not; one without dts passes up to pts 1000.
    return isKey(packet) && (packet.dts != AV_NOPTS_VALUE ? packet.dts <= key.dts : packet.pts <= key.pts);
}

PictureReader::PictureReader(const MovieSource& source, DemuxerPtr demuxer)
    : m_source(source), m_demuxer(std::move(demuxer)), m_stream(m_demuxer->format->streams[source.videoIndex])
{
}

Result<std::unique_ptr<PictureReader>> PictureReader::open(const MovieSource& source)
{
    auto demuxer = openPictureDemuxer(source);
    if (!demuxer.ok())
        return demuxer.error();
    return std::unique_ptr<PictureReader>(new PictureReader(source, demuxer.take()));
}

Result<PacketPtr> PictureReader::read(bool& restarted)
{
    PacketPtr packet = makePacket();
    if (!packet)
        return memFullErr;
    for (;;) {
        m_demuxer->arm();
        const int got = av_read_frame(m_demuxer->format, packet.get());
        if (got == AVERROR_EOF)
            return PacketPtr{};
        if (got < 0)
            return readErr;
        if (packet->stream_index == m_stream->index)
            break;
        av_packet_unref(packet.get());
    }
    // Decode times 0, 100, 200, 100 restart at the last; an equal time counts too. A packet
    // without a decode time never restarts, nor does the one after it.
    restarted = m_havePrevious && packet->dts != AV_NOPTS_VALUE &&
                (packet->dts <= m_previousDts || (isKey(*packet) && m_previousWasDiscardedKey));
    m_havePrevious = packet->dts != AV_NOPTS_VALUE;
    m_previousDts = packet->dts;
    m_previousWasDiscardedKey = isKey(*packet) && isDiscarded(*packet);
    return packet;
}

Result<PacketPtr> PictureReader::seekTo(const KeyPoint& key)
{
    m_demuxer->arm();
    m_demuxer->clearError();
    // FFmpeg's mov demuxer takes a seek's time as a presentation time and goes back to a keyframe
    // shown at or before it: the keyframe's decode time, earlier than its frame by the reorder
    // delay, would land a whole group early.
    if (av_seek_frame(m_demuxer->format, m_stream->index, key.pts, AVSEEK_FLAG_BACKWARD) >= 0) {
        m_havePrevious = false;
        m_fromTheStart = false;
        bool restarted = false;
        auto packet = read(restarted);
        // A read error goes to the caller; the track's end, a packet that is no keyframe, or too
        // late a keyframe leads to the file's start.
        if (!packet.ok() || (packet.value() && startsGroupOrEarlier(*packet.value(), key)))
            return packet;
    }
    return fromStart();
}

Result<PacketPtr> PictureReader::fromStart()
{
    auto demuxer = openPictureDemuxer(m_source);
    if (!demuxer.ok())
        return demuxer.error();
    // m_stream points into the demuxer replaced here, so it must be set again before the next
    // read.
    m_demuxer = demuxer.take();
    m_stream = m_demuxer->format->streams[m_source.videoIndex];
    m_havePrevious = false;
    m_fromTheStart = true;
    bool restarted = false;
    return read(restarted);
}

} // namespace media
