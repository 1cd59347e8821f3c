#pragma once
// How a flattened movie's picture is made from its segments without hiding any sample: whole
// groups of pictures are copied as they are, and the frames of a group that a cut splits are
// decoded and encoded anew.
//
// A segment from its first frame up to the next group start is encoded, the groups that lie
// whole inside it are copied, and the frames from its last group start to its end, when it ends
// inside a group, are encoded. A segment inside one group is encoded whole. Every frame of the
// segments belongs to exactly one part, in movie order.

#include "EditList.h"

#include <vector>

namespace media {

struct CutPart {
    enum class Kind { Copy, Encode };
    Kind kind = Kind::Copy;
    std::size_t segment = 0;
    int firstFrame = 0; // the source's frames [firstFrame, endFrame), in display order
    int endFrame = 0;
};

// The parts of every segment with a picture and frames, in movie order.
std::vector<CutPart> planCuts(const EditList& edits);

} // namespace media
