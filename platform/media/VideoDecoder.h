#pragma once
// Decodes a movie's video track on a worker thread and keeps the frames around the one the
// player is at, so that stepping either way is exact and quick.
//
// The GUI thread says which frame it is at and how many frames it wants ready ahead of and
// behind it; the worker decodes the missing ones (from the nearest keyframe when it has to
// seek) and keeps a window of decoded frames within a byte budget, the way an editor keeps the
// current group of pictures; beyond the budget the frames farthest from the current one go
// first and are decoded again when wanted. Frames come out by display index (FrameTable).
//
// A frame the decoder cannot produce is marked unavailable after one pass, rather than waited
// for or sought again; the player then keeps showing the frame before it. A frame lost to a
// failing read (a stall, a network filesystem) is unavailable only until the wish changes or
// the player asks for it again, and is then tried again. Destroying the decoder does not wait for a read that hangs: the worker
// is told to stop and finishes on its own.

#include "FfmpegHandles.h"
#include "FrameSource.h"
#include "FrameTable.h"
#include "MediaFile.h"
#include "Result.h"
#include "Workers.h"

#include <chrono>
#include <memory>

namespace media {

// What the decoded frames of a movie may take, all together; the frame the player is at is kept
// whatever its size. 64 MB holds about 20 frames of 1920x1080 (two thirds of a second of steps
// back), 45 of 1280x720 and 5 of 3840x2160, and keeps the player near a plain player's memory at
// 1080p; a step back beyond them decodes again from the group's keyframe.
inline constexpr std::int64_t kFrameCacheBudgetBytes = std::int64_t{64} << 20;

class VideoDecoder : public FrameSource {
public:
    // Takes over the demuxer that opened the movie, so that the file is parsed once.
    static Result<std::unique_ptr<VideoDecoder>> create(DemuxerPtr demuxer, int streamIndex,
                                                        std::shared_ptr<const FrameTable> table);
    ~VideoDecoder() override;
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    void want(int index, int ahead, int behind) override;
    void retryFailedReads() override;
    SharedFrame frame(int index) const override;
    bool unavailable(int index) const override;
    SharedFrame waitFor(int index, std::chrono::milliseconds timeout) override;
    std::int64_t keptBytes() const override;
    // What this decoder's frames may take, when it shares a movie's budget with others; the
    // frames beyond it go at once.
    void setBudget(std::int64_t bytes);

    struct State;

private:
    VideoDecoder(std::shared_ptr<State> state, workers::Worker worker);
    std::shared_ptr<State> m_state;
    workers::Worker m_worker; // retired as the decoder goes, after the worker is told to stop
};

} // namespace media
