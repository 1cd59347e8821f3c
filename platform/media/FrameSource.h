#pragma once
// What playback asks of the decoded frames of a movie, numbered in display order: one decoder
// over a file, or the segments of an edited movie.

#include "FfmpegHandles.h"

#include <QSize>

#include <chrono>
#include <cstdint>
#include <memory>

namespace media {

using SharedFrame = std::shared_ptr<const AVFrame>;

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // Replaces the wish: the frame at index first, then up to ahead frames after it, then up
    // to behind frames before it.
    virtual void want(int index, int ahead, int behind) = 0;
    // Frames lost to failing reads are tried again (a person asking for a frame again).
    virtual void retryFailedReads() = 0;
    // The frame if it is decoded and kept, else nullptr.
    virtual SharedFrame frame(int index) const = 0;
    // True when the frame will not come (the decoder could not produce it, or its read failed).
    virtual bool unavailable(int index) const = 0;
    // Waits until the frame is decoded or known unavailable, or the timeout passes.
    virtual SharedFrame waitFor(int index, std::chrono::milliseconds timeout) = 0;
    // What the kept frames take now, in bytes.
    virtual std::int64_t keptBytes() const = 0;
    // The size the frame is meant to be seen at, where it differs from the movie's; empty when
    // every frame has the movie's size.
    virtual QSize displaySizeOf(int /*index*/) const { return {}; }
};

} // namespace media
