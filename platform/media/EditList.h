#pragma once
// A movie as an edit list: runs of source material laid end to end in movie time.
//
// No edit ever touches a file. Cutting, copying, pasting and clearing only rearrange segments,
// each of which names a source (an opened movie file with its tracks) and a span of that
// source's own time. Where the source has a picture, every segment boundary lies on a frame
// boundary, so a segment holds whole frames and its sound is the sound under those frames. An
// edit at a movie time that falls inside a frame moves to the start of the next frame: a
// selection holds the frames that start inside it.

#include "FrameTable.h"
#include "MediaFile.h"
#include "MovieToolbox.h"

#include <QSize>

#include <cstdint>
#include <memory>
#include <vector>

namespace media {

// One opened movie file, shared by every segment cut from it and by the movies made of them.
struct MovieSource {
    std::shared_ptr<MediaFile> file;
    int videoIndex = -1; // the picture track, or none
    int audioIndex = -1; // the sound track, or none
    std::shared_ptr<const FrameTable> table; // the picture's frames; null without a picture
    // The unit of the segments' spans: the picture track's time base, or a 600th of a second
    // for sound alone.
    AVRational tick{1, 600};
    QSize displaySize;         // the picture's size; empty without a picture
    std::int64_t startTicks = 0; // where the source's time begins: its first frame
    std::int64_t endTicks = 0;   // where it ends: the end of its last frame, or of its sound
    // How far the picture's presentation lies after its frames' times, where the table numbers
    // them by decode time (FrameTable::presentationDelay).
    std::int64_t presentationDelayTicks = 0;

    bool hasPicture() const { return table != nullptr; }
    double secondsOf(std::int64_t ticks) const { return static_cast<double>(ticks - startTicks) * av_q2d(tick); }
    // A time of the source in the file's own timeline, which its sound shares with its picture:
    // a picture that starts after the sound (B-frames without an edit list) starts at its pts.
    double mediaSecondsOf(std::int64_t ticks) const
    {
        return (static_cast<double>(ticks) + static_cast<double>(presentationDelayTicks)) * av_q2d(tick);
    }
};

struct Segment {
    std::shared_ptr<const MovieSource> source;
    std::int64_t mediaStart = 0; // in the source's ticks, a frame boundary where it has a picture
    std::int64_t mediaEnd = 0;
    // The media time movie times are rounded from: the start of the segment this one was split
    // from, so that splitting never moves a frame's movie time by a tick of rounding.
    std::int64_t anchor = 0;

    // The source's frames this segment shows, in display order: [firstFrame, endFrame).
    int firstFrame() const;
    int endFrame() const;
};

class EditList {
public:
    explicit EditList(TimeScale timeScale = 600) : m_timeScale(timeScale) {}
    // The whole of a source, in the given movie time scale.
    static EditList whole(std::shared_ptr<const MovieSource> source, TimeScale timeScale);

    TimeScale timeScale() const { return m_timeScale; }
    const std::vector<Segment>& segments() const { return m_segments; }
    bool empty() const { return m_segments.empty(); }
    TimeValue duration() const;
    // Where a segment starts and how long it lasts, in movie time.
    TimeValue segmentStart(std::size_t index) const;
    TimeValue segmentDuration(std::size_t index) const;
    // How far into a segment a media time lies, in movie time.
    TimeValue offsetInSegment(std::size_t index, std::int64_t mediaTicks) const;
    // The box that holds every segment's picture at the top left: the movie's natural size.
    QSize box() const;
    bool hasSound() const;

    // The frames that start in [start, end), as a movie of their own.
    EditList copy(TimeValue start, TimeValue end) const;
    void remove(TimeValue start, TimeValue end);
    // Puts another movie's segments at this time, timed in this movie's scale.
    void insert(TimeValue at, const EditList& other);

    // The edit boundary nearest at or after a movie time: the start of the first frame that
    // starts there or later, clamped to the movie.
    TimeValue boundaryAtOrAfter(TimeValue time) const;
    // Where the frame shown at a movie time starts (the time itself where no picture is shown),
    // clamped to the movie.
    TimeValue frameStartAtOrBefore(TimeValue time) const;

private:
    // Splits the segment holding the boundary for this time; the index of the first segment
    // after the boundary.
    std::size_t splitAt(TimeValue time);
    std::int64_t toMovieTicks(const Segment& segment, std::int64_t mediaTicks) const;
    // The media time of the first frame (or, for sound, the first tick) at or after a movie
    // time inside the segment.
    std::int64_t mediaBoundary(std::size_t index, TimeValue time) const;

    TimeScale m_timeScale;
    std::vector<Segment> m_segments;
};

} // namespace media
