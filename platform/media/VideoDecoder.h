#pragma once
// Decodes a movie's video track on a worker thread and keeps the frames around the one the
// player is at, so that stepping either way is exact and quick.
//
// The GUI thread says which frame it is at and how many frames it wants ready ahead of and
// behind it; the worker decodes the missing ones (from the nearest keyframe when it has to
// seek) and keeps a bounded window of decoded frames, the way an editor keeps the current group
// of pictures. Frames come out by display index (FrameTable). A frame that cannot be decoded is
// marked unavailable rather than waited for; the player then keeps showing the frame before it.

#include "FfmpegHandles.h"
#include "FrameTable.h"
#include "MediaFile.h"
#include "Result.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace media {

using SharedFrame = std::shared_ptr<const AVFrame>;

class VideoDecoder {
public:
    static Result<std::unique_ptr<VideoDecoder>> create(std::shared_ptr<MediaFile> file, int streamIndex,
                                                        std::shared_ptr<const FrameTable> table);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Replaces the wish: the frame at index first, then up to ahead frames after it, then up
    // to behind frames before it.
    void want(int index, int ahead, int behind);
    // The frame if it is decoded and kept, else nullptr.
    SharedFrame frame(int index) const;
    // True when the frame will never come (the decoder could not produce it).
    bool unavailable(int index) const;
    // Waits until the frame is decoded or known unavailable, or the timeout passes.
    SharedFrame waitFor(int index, std::chrono::milliseconds timeout);

private:
    VideoDecoder(DemuxerPtr demuxer, CodecContextPtr codec, int streamIndex,
                 std::shared_ptr<const FrameTable> table);
    void run();
    int nextMissingLocked() const;
    void decodeUntil(int target);
    bool seekFor(int target);
    bool feedOnePacket();
    void receiveFrames(int target, bool& reached);
    void keepLocked(int index, SharedFrame frame);
    void markUnavailableLocked(int from, int to);
    bool wishChanged(std::uint64_t generation) const;

    DemuxerPtr m_demuxer;
    CodecContextPtr m_codec;
    int m_streamIndex;
    std::shared_ptr<const FrameTable> m_table;
    PacketPtr m_packet;
    FramePtr m_decoded;

    // Decoder position, worker thread only.
    int m_lastIndex = -1;          // display index of the last frame that came out
    std::int64_t m_dropBeforePts = 0; // after a seek, frames before the keyframe are leftovers
    bool m_atEnd = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;     // the worker waits for wishes
    std::condition_variable m_produced; // the GUI waits for frames
    int m_wishIndex = 0;
    int m_wishAhead = 0;
    int m_wishBehind = 0;
    std::uint64_t m_wishGeneration = 0;
    std::map<int, SharedFrame> m_frames;
    std::set<int> m_unavailable;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace media
