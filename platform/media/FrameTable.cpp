#include "FrameTable.h"

#include <algorithm>

namespace media {

namespace {

// A movie with more frames than this is refused rather than indexed without bound.
constexpr size_t kMaxFrames = 4'000'000;

} // namespace

FrameTable::FrameTable(std::vector<std::int64_t> sortedPts, std::vector<KeyPoint> keys, std::int64_t endPts)
    : m_pts(std::move(sortedPts)), m_keys(std::move(keys)), m_endPts(endPts)
{
}

Result<FrameTable> FrameTable::scan(Demuxer& demuxer, int streamIndex)
{
    AVFormatContext* format = demuxer.format;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    std::vector<std::int64_t> pts;
    std::vector<KeyPoint> keys;
    std::int64_t endPts = 0;
    PacketPtr packet = makePacket();
    if (!packet)
        return memFullErr;
    for (;;) {
        demuxer.arm();
        const int read = av_read_frame(format, packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0) {
            // A damaged tail still leaves the frames before it playable.
            if (pts.empty())
                return invalidMovie;
            break;
        }
        if (packet->stream_index == streamIndex && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (time != AV_NOPTS_VALUE) {
                pts.push_back(time);
                endPts = std::max(endPts, time + std::max<std::int64_t>(packet->duration, 1));
                if (packet->flags & AV_PKT_FLAG_KEY)
                    keys.push_back({time, packet->dts != AV_NOPTS_VALUE ? packet->dts : time});
            }
        }
        av_packet_unref(packet.get());
        if (pts.size() > kMaxFrames)
            return movieTooLarge;
    }
    if (pts.empty())
        return invalidMovie;
    std::sort(pts.begin(), pts.end());
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    std::sort(keys.begin(), keys.end(), [](const KeyPoint& a, const KeyPoint& b) { return a.pts < b.pts; });
    // A stream whose first packet is not flagged as a key still has to start somewhere.
    if (keys.empty() || keys.front().pts > pts.front())
        keys.insert(keys.begin(), KeyPoint{pts.front(), pts.front()});
    return FrameTable(std::move(pts), std::move(keys), endPts);
}

int FrameTable::indexAtOrBefore(std::int64_t time) const
{
    const auto after = std::upper_bound(m_pts.begin(), m_pts.end(), time);
    if (after == m_pts.begin())
        return 0;
    return static_cast<int>(after - m_pts.begin()) - 1;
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
