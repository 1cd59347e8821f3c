#include "CutPlan.h"

namespace media {

namespace {

void addPart(std::vector<CutPart>& parts, CutPart::Kind kind, std::size_t segment, int first, int end)
{
    if (first < end)
        parts.push_back(CutPart{kind, segment, first, end});
}

// The first group start at or after the frame, or the table's end.
int groupStartAtOrAfter(const FrameTable& table, int frame)
{
    return table.groupStart(frame) == frame ? frame : table.nextGroupStart(frame);
}

// The start of the group the segment's end falls in; the end itself where a group or the
// table ends there.
int groupStartBefore(const FrameTable& table, int end)
{
    return end >= table.frameCount() ? table.frameCount() : table.groupStart(end);
}

} // namespace

std::vector<CutPart> planCuts(const EditList& edits)
{
    using Kind = CutPart::Kind;
    std::vector<CutPart> parts;
    for (std::size_t i = 0; i < edits.segments().size(); ++i) {
        const Segment& segment = edits.segments()[i];
        if (!segment.source->hasPicture())
            continue;
        const FrameTable& table = *segment.source->table;
        const int first = segment.firstFrame();
        const int end = segment.endFrame();
        const int copyFrom = groupStartAtOrAfter(table, first);
        if (copyFrom >= end) {
            addPart(parts, Kind::Encode, i, first, end);
            continue;
        }
        const int copyTo = groupStartBefore(table, end);
        addPart(parts, Kind::Encode, i, first, copyFrom);
        addPart(parts, Kind::Copy, i, copyFrom, copyTo);
        addPart(parts, Kind::Encode, i, copyTo, end);
    }
    return parts;
}

} // namespace media
