#pragma once
// The picture track of a flattened movie whose segments' pictures differ in kind (codec, size,
// pixel format): every frame decoded and encoded anew with x264 at the movie's natural size,
// drawn at its own size at the top left on black, as the player shows it.
//
// Each frame keeps its movie time; a segment without a picture shows the frame before it on
// (black at the very start). yuv420p needs even sizes, so an odd box is encoded as yuv444p.

#include "EditList.h"
#include "FlatTrack.h"
#include "VideoDecoder.h"

#include <map>
#include <memory>
#include <vector>

namespace media {

class EncodedVideo : public FlatTrack {
public:
    static Result<std::unique_ptr<EncodedVideo>> create(const EditList& edits);
    ~EncodedVideo() override;
    EncodedVideo(const EncodedVideo&) = delete;
    EncodedVideo& operator=(const EncodedVideo&) = delete;

    const AVCodecParameters& parameters() const override { return *m_parameters; }
    AVRational timeBase() const override { return m_timeBase; }
    Result<PacketPtr> next() override;
    std::vector<TrackEdit> edits() const override;

private:
    // One picture of the movie: a source's frame, or black where there is none yet.
    struct Shot {
        std::size_t segment = 0;
        int frame = -1; // -1: black
        std::int64_t time = 0;
        std::int64_t duration = 0;
    };

    explicit EncodedVideo(const EditList& edits);
    OSErr openEncoder();
    void schedule();
    Result<SharedFrame> decodedFrame(const Shot& shot);
    OSErr draw(const AVFrame& frame, const MovieSource& source);
    OSErr encodeNext();
    OSErr receivePackets();

    const EditList& m_edits;
    AVRational m_timeBase{1, 600};
    AVPixelFormat m_format = AV_PIX_FMT_YUV420P;
    AVCodecParameters* m_parameters = nullptr;
    CodecContextPtr m_encoder;
    SwsPtr m_scaler;
    FramePtr m_canvas = makeFrame();

    std::vector<Shot> m_shots;
    std::size_t m_nextShot = 0;
    std::map<std::int64_t, std::int64_t> m_durations; // by presentation time, for the packets
    std::size_t m_decoderSegment = SIZE_MAX;
    std::unique_ptr<VideoDecoder> m_decoder;
    bool m_ended = false;
    bool m_haveFirstDts = false;
    std::int64_t m_shift = 0; // makes the first decode time 0
    std::vector<PacketPtr> m_ready;
    std::size_t m_readyAt = 0;
};

} // namespace media
