/*
 * Turns movie times into source times and back, and rearranges segments on top of that. Lookups
 * walk the segments in order, adding up rounded lengths until the one holding the time is found,
 * then search its frame table. Both directions go through toMovieTicks, so a frame has the same
 * movie time wherever it is asked for. Copy, remove and insert first call splitAt, which turns a
 * time into a segment index, and then move whole segments.
 */
#include "EditList.h"

#include <algorithm>

namespace media {

// Without a picture both ends are 0, so the frame range is empty.
int Segment::firstFrame() const { return source->hasPicture() ? source->table->firstIndexAtOrAfter(mediaStart) : 0; }

int Segment::endFrame() const { return source->hasPicture() ? source->table->firstIndexAtOrAfter(mediaEnd) : 0; }

// A null source or one with no length gives an empty list, so no zero-length segment enters here.
EditList EditList::whole(std::shared_ptr<const MovieSource> source, TimeScale timeScale)
{
    EditList edits(timeScale);
    if (source && source->endTicks > source->startTicks)
        edits.m_segments.push_back(Segment{source, source->startTicks, source->endTicks, source->startTicks});
    return edits;
}

std::int64_t EditList::toMovieTicks(const Segment& segment, std::int64_t mediaTicks) const
{
    // Both ends are rounded from the anchor and then subtracted, so the pieces of a split add up
    // to the unsplit length. With ticks of 1/24 s and a scale of 10, media ticks 0 to 3 fall at 0,
    // 4, 8 and 13; a piece split off at 2 lasts 13 - 8 = 5, where rounding its own single tick
    // would give 4.
    const auto fromAnchor = [&](std::int64_t ticks) {
        return av_rescale_q_rnd(ticks - segment.anchor, segment.source->tick, AVRational{1, m_timeScale},
                                AV_ROUND_NEAR_INF);
    };
    return fromAnchor(mediaTicks) - fromAnchor(segment.mediaStart);
}

TimeValue EditList::segmentDuration(std::size_t index) const
{
    const Segment& segment = m_segments[index];
    return static_cast<TimeValue>(toMovieTicks(segment, segment.mediaEnd));
}

TimeValue EditList::segmentStart(std::size_t index) const
{
    // Sums the rounded lengths rather than rounding a total, so segments meet without gaps. An
    // index equal to the segment count gives the movie's duration.
    std::int64_t start = 0;
    for (std::size_t i = 0; i < index; ++i)
        start += segmentDuration(i);
    return static_cast<TimeValue>(start);
}

TimeValue EditList::offsetInSegment(std::size_t index, std::int64_t mediaTicks) const
{
    return static_cast<TimeValue>(toMovieTicks(m_segments[index], mediaTicks));
}

TimeValue EditList::duration() const { return segmentStart(m_segments.size()); }

QSize EditList::box() const
{
    QSize box;
    // Width and height grow separately: 640x480 and 320x600 give 640x600.
    for (const Segment& segment : m_segments)
        box = box.expandedTo(segment.source->displaySize);
    return box;
}

bool EditList::hasSound() const
{
    return std::any_of(m_segments.begin(), m_segments.end(),
                       [](const Segment& segment) { return segment.source->audioIndex >= 0; });
}

std::int64_t EditList::mediaBoundary(std::size_t index, TimeValue time) const
{
    const Segment& segment = m_segments[index];
    const std::int64_t offset = time - segmentStart(index);
    if (!segment.source->hasPicture()) {
        // Rounded up so that the tick found does not lie before the time asked for.
        const std::int64_t ticks =
            av_rescale_q_rnd(offset, AVRational{1, m_timeScale}, segment.source->tick, AV_ROUND_UP);
        return std::clamp(segment.mediaStart + ticks, segment.mediaStart, segment.mediaEnd);
    }
    // The first frame of the segment whose movie time is at or after the time.
    const FrameTable& table = *segment.source->table;
    int low = segment.firstFrame();
    int high = segment.endFrame();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (toMovieTicks(segment, table.pts(middle)) < offset)
            low = middle + 1;
        else
            high = middle;
    }
    // A time after the start of the last frame finds none, and the segment's end stands in for the
    // next frame.
    return low < segment.endFrame() ? table.pts(low) : segment.mediaEnd;
}

TimeValue EditList::boundaryAtOrAfter(TimeValue time) const
{
    TimeValue start = 0;
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        const TimeValue length = segmentDuration(i);
        // Catches times before the movie as well as those exactly on a join.
        if (time <= start)
            return start;
        if (time < start + length)
            return static_cast<TimeValue>(start + toMovieTicks(m_segments[i], mediaBoundary(i, time)));
        start += length;
    }
    return start;
}

TimeValue EditList::frameStartAtOrBefore(TimeValue time) const
{
    TimeValue start = 0;
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        const TimeValue length = segmentDuration(i);
        if (time < start + length) {
            const Segment& segment = m_segments[i];
            const std::int64_t offset = std::max<std::int64_t>(time - start, 0);
            if (!segment.source->hasPicture())
                return static_cast<TimeValue>(start + offset);
            // The last frame of the segment whose movie time is at or before the time.
            const FrameTable& table = *segment.source->table;
            int low = segment.firstFrame();
            int high = segment.endFrame() - 1;
            while (low < high) {
                // The middle is rounded up because low may be set to it: with low 3 and high 4,
                // rounding down would pick 3 again and never finish.
                const int middle = high - (high - low) / 2;
                if (toMovieTicks(segment, table.pts(middle)) <= offset)
                    low = middle;
                else
                    high = middle - 1;
            }
            return static_cast<TimeValue>(start + toMovieTicks(segment, table.pts(low)));
        }
        start += length;
    }
    // At or past the end this is the movie's end, not the start of its last frame.
    return start;
}

std::size_t EditList::splitAt(TimeValue time)
{
    TimeValue start = 0;
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        const TimeValue length = segmentDuration(i);
        if (time <= start)
            return i;
        if (time < start + length) {
            const std::int64_t boundary = mediaBoundary(i, time);
            Segment& segment = m_segments[i];
            if (boundary <= segment.mediaStart)
                return i;
            if (boundary >= segment.mediaEnd)
                return i + 1;
            // The copy keeps the anchor, which holds later frames at their movie times. Both ends
            // are set before the insert, since inserting may move the vector's storage and leave
            // the reference dangling.
            Segment after = segment;
            after.mediaStart = boundary;
            segment.mediaEnd = boundary;
            m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(after));
            return i + 1;
        }
        start += length;
    }
    return m_segments.size();
}

EditList EditList::copy(TimeValue start, TimeValue end) const
{
    EditList cut = *this;
    const std::size_t first = cut.splitAt(start);
    // The start is split first: a later split at or after it leaves that index valid. When end
    // comes before start, the maximum makes the range empty.
    const std::size_t last = std::max(cut.splitAt(end), first);
    EditList result(m_timeScale);
    result.m_segments.assign(cut.m_segments.begin() + static_cast<std::ptrdiff_t>(first),
                             cut.m_segments.begin() + static_cast<std::ptrdiff_t>(last));
    return result;
}

void EditList::remove(TimeValue start, TimeValue end)
{
    const std::size_t first = splitAt(start);
    const std::size_t last = std::max(splitAt(end), first);
    m_segments.erase(m_segments.begin() + static_cast<std::ptrdiff_t>(first),
                     m_segments.begin() + static_cast<std::ptrdiff_t>(last));
}

void EditList::insert(TimeValue at, const EditList& other)
{
    // Segments carry only source ticks, so they need no conversion from the other list's time
    // scale.
    const std::size_t index = splitAt(at);
    m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(index), other.m_segments.begin(),
                      other.m_segments.end());
}

} // namespace media
