#pragma once
// One track of a movie being flattened, as the muxer takes it: its stream parameters, then its
// packets in decode order.

#include "FfmpegHandles.h"
#include "Result.h"

#include <cstdint>
#include <vector>

namespace media {

// One entry of a track's edit list: where in the track's media the entry starts, in the track's
// ticks, and how long it shows, in movie time.
struct TrackEdit {
    std::int64_t mediaTime = 0;
    std::int64_t movieDuration = 0;
};

class FlatTrack {
public:
    virtual ~FlatTrack() = default;

    virtual const AVCodecParameters& parameters() const = 0;
    // The tick of the packets' stamps, which the muxer keeps as the track's time scale.
    virtual AVRational timeBase() const = 0;
    // The next packet, or a null packet after the last one.
    virtual Result<PacketPtr> next() = 0;
    // Once the last packet is out: what of the media the movie shows, in movie order. Empty for
    // a track shown whole from its first sample.
    virtual std::vector<TrackEdit> edits() const { return {}; }
};

} // namespace media
