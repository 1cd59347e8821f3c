#pragma once
// Opening a decoder for one stream of a demuxer.

#include "FfmpegHandles.h"
#include "Result.h"

#include <cstdint>

namespace media {

// What a picture decoder may hold at once: the frames it keeps for reference, the frame it hands
// out, and each thread's frames in flight. Threads multiply a large picture: FFmpeg's frame
// threads of a 4096x4096 HuffYUV movie took 300 MB each.
inline constexpr std::int64_t kDecoderMemoryBytes = std::int64_t{640} << 20;

// How many threads a decoder of the picture stream may have, at most wanted, so that what it
// holds stays within kDecoderMemoryBytes; fewer for large pictures, down to one. A picture that
// one thread cannot decode within it is refused as too large, with the figures in the detail.
Result<int> pictureDecoderThreads(const AVCodecParameters& picture, int wanted);

// A decoder for the stream, or nullptr when FFmpeg has none or it will not open. threadCount 0
// leaves the choice to FFmpeg.
CodecContextPtr openDecoder(const AVStream& stream, int threadCount);

} // namespace media
