#pragma once
// Encodes anew the frames of a group that a cut splits (CutPlan.h), to join them with the
// source's own samples: libx264 at the source's size and pixel format, one closed group that
// starts with an IDR picture and carries its parameter sets in-band, no B-frames, so that a
// decoder switches to the part's sets at its start and back to the source's at the next copied
// group.
//
// The frames are decoded from their group's keyframe through a reader of its own, so that parts
// of one movie can be encoded on several threads at once. The packets come in decode order (which
// is display order), stamped with their frames' times in the track's ticks and their lengths,
// without decode times, their units behind lengths as the source's samples have them.

#include "CutPlan.h"
#include "FfmpegHandles.h"
#include "Result.h"

#include <vector>

namespace media {

struct PartEncoding {
    AVRational trackTimeBase{1, 600};
    int threads = 0; // for the decoder and the encoder each; 0 leaves the choice to FFmpeg
};

// badImageDescription when libx264 cannot take the frames; readErr when the source does not give
// the part's frames.
Result<std::vector<PacketPtr>> encodePart(const EditList& edits, const CutPart& part, PartEncoding encoding);

} // namespace media
