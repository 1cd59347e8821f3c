/*
 * Shifts sound packets onto the picture's timeline by the offset of the run that holds their byte
 * position. Seeking goes the other way: seekTimeFor subtracts the offset and arms a check, which
 * landedPast settles on the first packet with a position. Both paths share the last run, so a seek
 * also resets what moveIntoMovie compares against.
 */
#include "SoundRuns.h"

#include <algorithm>
#include <utility>

namespace media {

SoundRuns::SoundRuns(const std::shared_ptr<const FrameTable>& table, AVRational pictureTick,
                     AVRational soundTimeBase)
    : m_pictureTick(pictureTick), m_soundTimeBase(soundTimeBase)
{
    // Without a restart the list stays empty, so times pass through unchanged and offsetOf is not
    // reached.
    if (table && table->restarts())
        m_runs = table->runs();
}

std::size_t SoundRuns::runOf(std::int64_t pos) const
{
    // Needs runs in ascending firstPos. With runs at 0 and 1000, position 999 gives run 0 and 1000
    // gives run 1; one before the first run counts as run 0.
    const auto after =
        std::upper_bound(m_runs.begin(), m_runs.end(), pos,
                         [](std::int64_t at, const TimestampRun& run) { return at < run.firstPos; });
    return after == m_runs.begin() ? 0 : static_cast<std::size_t>(after - m_runs.begin()) - 1;
}

std::int64_t SoundRuns::offsetOf(std::size_t run) const
{
    return av_rescale_q(m_runs[run].offset, m_pictureTick, m_soundTimeBase);
}

bool SoundRuns::moveIntoMovie(AVPacket& packet)
{
    if (!restarts())
        return false;
    // A packet without a byte position is taken to follow the one before it.
    const std::size_t run = packet.pos >= 0 ? runOf(packet.pos) : m_lastRun;
    const bool another = run != std::exchange(m_lastRun, run);
    const std::int64_t offset = offsetOf(run);
    if (packet.pts != AV_NOPTS_VALUE)
        packet.pts += offset;
    if (packet.dts != AV_NOPTS_VALUE)
        packet.dts += offset;
    return another;
}

std::int64_t SoundRuns::seekTimeFor(std::int64_t tableTime)
{
    if (!restarts())
        return tableTime;
    std::size_t run = 0;
    for (std::size_t i = 1; i < m_runs.size(); ++i)
        if (av_rescale_q(m_runs[i].start, m_pictureTick, m_soundTimeBase) <= tableTime)
            run = i;
    m_soughtRun = run;
    // The first packet from the sought run then doesn't count as a change of run.
    m_lastRun = run;
    m_checkSeek = true;
    return tableTime - offsetOf(run);
}

bool SoundRuns::landedPast(const AVPacket& packet)
{
    // A packet without a position leaves the check pending for the next.
    if (!m_checkSeek || packet.pos < 0)
        return false;
    m_checkSeek = false;
    return runOf(packet.pos) > m_soughtRun;
}

Result<DemuxerPtr> openSoundDemuxer(const std::shared_ptr<MediaFile>& file, int streamIndex)
{
    auto demuxer = openDemuxer(file, std::chrono::steady_clock::now() + kReadDeadline);
    if (!demuxer.ok())
        return demuxer.error();
    AVFormatContext* format = demuxer.value()->format;
    if (streamIndex < 0 || static_cast<unsigned>(streamIndex) >= format->nb_streams)
        return invalidMovie;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    return demuxer;
}

} // namespace media
