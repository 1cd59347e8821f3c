#pragma once
// Opening a decoder for one stream of a demuxer.

#include "FfmpegHandles.h"

namespace media {

// A decoder for the stream, or nullptr when FFmpeg has none or it will not open. threadCount 0
// leaves the choice to FFmpeg.
CodecContextPtr openDecoder(const AVStream& stream, int threadCount);

} // namespace media
