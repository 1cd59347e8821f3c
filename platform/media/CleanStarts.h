#pragma once
// Whether decoding can start afresh at a keyframe that follows other pictures, as it does at
// every join of copied samples.
//
// An H.264 or HEVC keyframe that is not an IDR picture (the keyframes of open groups) numbers
// its pictures on from the pictures before it; after pictures from elsewhere in the movie, the
// decoder's reordering and its count of reference frames go wrong, and FFmpeg's decoder then
// shows frames out of order or none at all. Codecs without reordering start cleanly at any
// keyframe, as intra-only codecs do at every frame.

#include "FfmpegHandles.h"

namespace media {

// True when the keyframe packet of a stream with these parameters starts a fresh sequence.
// reorders tells whether the stream has frames decoded ahead of their presentation.
bool startsAfresh(const AVPacket& keyframe, const AVCodecParameters& codec, bool reorders);

} // namespace media
