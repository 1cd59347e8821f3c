#pragma once
// The sound of a file whose picture's timestamps start again part-way, placed as its picture is.
//
// Files joined end to end carry, in each piece, sound stamped from that piece's own zero as well
// as pictures. The frame table lays the picture's runs one after another (TimestampRun); a sound
// packet belongs to the run its byte position lies in and moves by that run's offset, converted
// from the picture's ticks to the sound's time base, so that it is heard under the frames it was
// recorded with. A file that never restarts keeps its sound's own times.
//
// One reader's state: the run of the last packet seen, and the run the last seek was for.

#include "FfmpegHandles.h"
#include "FrameTable.h"
#include "MediaFile.h"
#include "Result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace media {

class SoundRuns {
public:
    SoundRuns() = default;
    // The runs of the picture track of this table, whose times are in pictureTick.
    SoundRuns(const std::shared_ptr<const FrameTable>& table, AVRational pictureTick,
              AVRational soundTimeBase);

    bool restarts() const { return m_runs.size() > 1; }
    // Moves the packet's timestamps into the table's time; returns whether it begins another run
    // than the packet before, where its sound need not follow on from what came before it.
    bool moveIntoMovie(AVPacket& packet);
    // The time, in the sound's own timestamps, to seek to for this time of the table, and the run
    // it is sought in; the next packet tells whether the seek landed past that run.
    std::int64_t seekTimeFor(std::int64_t tableTime);
    // True once, for the first packet after a seek, when the seek landed in a later run that has
    // the same times: the track must then be read from its start.
    bool landedPast(const AVPacket& packet);

private:
    std::size_t runOf(std::int64_t pos) const;
    std::int64_t offsetOf(std::size_t run) const;

    std::vector<TimestampRun> m_runs;
    AVRational m_pictureTick{1, 1};
    AVRational m_soundTimeBase{1, 1};
    std::size_t m_lastRun = 0;
    std::size_t m_soughtRun = 0;
    bool m_checkSeek = false;
};

// A demuxer opened anew on the file that reads only this stream. FFmpeg's Matroska demuxer, once
// it has read into the second of two joined files, ends its reading at the first one's end after
// a seek back into it, so a restarting track is sought from a demuxer opened anew.
Result<DemuxerPtr> openSoundDemuxer(const std::shared_ptr<MediaFile>& file, int streamIndex);

} // namespace media
