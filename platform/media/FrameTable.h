#pragma once
// The video track's frames in display order, learnt at open from the container's index or, where
// it has none to trust, by reading every packet once.
//
// Stepping must land on exact frames, so the toolbox numbers frames by their presentation
// timestamps rather than guessing from a frame rate, and remembers where decoding can start.
// Some containers (AVI) stamp packets in decode order only; their frames are then numbered by
// decode timestamps, and the decoder tells a frame by the packet it came out after.
//
// A track whose timestamps start again part-way (files joined end to end, each from its own
// zero) is numbered run by run in file order, as FFmpeg decodes it: each run keeps its own
// timestamps, laid after the run before in the table's time, and the decoder tells a frame's
// run by the byte position of the packet it came from.

#include "FfmpegHandles.h"
#include "MediaFile.h"
#include "Result.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace media {

struct KeyPoint {
    std::int64_t pts = 0; // earliest frame this keyframe's group shows
    std::int64_t dts = 0; // where to seek to start decoding the group
    std::int64_t pos = -1; // the keyframe's byte position, where the track's timestamps restart
};

// A run of the track's packets with timestamps of their own, up to the next restart.
struct TimestampRun {
    std::int64_t firstPos = 0; // byte position of the run's first packet
    std::int64_t offset = 0;   // what the run's timestamps add up to the table's time
    std::int64_t start = 0;    // the table's time of the run's first frame
};

enum class FrameTimes { Presentation, DecodeOrder };

class FrameTable {
public:
    // Learns one video stream of the demuxer before the demuxer's deadline; the demuxer's read
    // position is left anywhere.
    static Result<FrameTable> build(Demuxer& demuxer, int streamIndex);

    int frameCount() const { return static_cast<int>(m_pts.size()); }
    std::int64_t pts(int index) const { return m_pts[static_cast<size_t>(index)]; }
    FrameTimes times() const { return m_times; }
    // The last frame whose presentation time is at or before pts (0 before the first).
    int indexAtOrBefore(std::int64_t pts) const;
    // The first frame whose presentation time is at or after pts (frameCount() after the last).
    int firstIndexAtOrAfter(std::int64_t pts) const;
    // The exact frame with this presentation time, or -1.
    int indexOf(std::int64_t pts) const;
    // The keyframe from which decoding reaches the frame at this index.
    KeyPoint keyPointFor(int index) const;
    // Display index of the first frame of the group that holds this frame.
    int groupStart(int index) const;
    // Display index of the first frame of the next group, or frameCount().
    int nextGroupStart(int index) const;
    // End of the last frame, in stream ticks; endPts() - pts(0) never overflows.
    std::int64_t endPts() const { return m_endPts; }
    // Where frames are numbered by decode times, how far each frame's presentation lies after
    // its number (the decoder's reordering delay, as the packets that carry both times show);
    // the sound, stamped in presentation time, is placed by it. 0 otherwise.
    std::int64_t presentationDelay() const { return m_presentationDelay; }
    // Whether the track's timestamps start again part-way. The table's times are then its own,
    // and a seek to a keyframe's dts may land in another run than the keyframe's.
    bool restarts() const { return m_runs.size() > 1; }
    // Whether a seek to a keyframe's time may land past the keyframe in the file, so that the
    // track is read from its start when it does (fragments stored out of order).
    bool seekMayPassKeys() const { return m_seekMayPassKeys || restarts(); }
    // The table's time of a frame with this timestamp from the packet at this byte position.
    std::int64_t tableTime(std::int64_t pts, std::int64_t pos) const;
    // The runs in file order; one or none where the timestamps never restart.
    const std::vector<TimestampRun>& runs() const { return m_runs; }

    // For tests and callers that build a table directly.
    FrameTable(std::vector<std::int64_t> sortedPts, std::vector<KeyPoint> keys, std::int64_t endPts,
               FrameTimes times = FrameTimes::Presentation);
    FrameTable() = default;

private:
    // Nothing where the index does not tell the whole track.
    static std::optional<Result<FrameTable>> fromIndex(Demuxer& demuxer, int streamIndex);
    static Result<FrameTable> fromPackets(Demuxer& demuxer, int streamIndex);
    static Result<FrameTable> finish(std::vector<std::int64_t> pts, std::vector<KeyPoint> keys,
                                     std::int64_t endPts, FrameTimes times, bool lengthsUnknown,
                                     std::vector<TimestampRun> runs = {});

    std::vector<std::int64_t> m_pts;
    std::vector<KeyPoint> m_keys; // sorted by pts
    std::int64_t m_endPts = 0;
    FrameTimes m_times = FrameTimes::Presentation;
    std::int64_t m_presentationDelay = 0;
    std::vector<TimestampRun> m_runs; // in file order; one or none where the timestamps never restart
    bool m_seekMayPassKeys = false;
};

} // namespace media
