#pragma once
// The sound track of a flattened movie: every segment's sound decoded over exactly its span,
// converted to the first sound source's rate and channels, as 16-bit PCM.
//
// Copied compressed sound cannot be cut to the sample, and joined AAC packets glitch at every
// join as the decoder's overlap runs across it; PCM is exact and costs a player nothing to
// decode. A segment of a source without sound is silence of its length, and the whole track is
// as long as the movie to the sample: segment boundaries are placed by their movie times.

#include "EditList.h"
#include "FlatTrack.h"

#include <map>
#include <memory>

namespace media {

class FlatSound : public FlatTrack {
public:
    // A null pointer when no segment has sound.
    static Result<std::unique_ptr<FlatSound>> create(const EditList& edits);
    ~FlatSound() override;
    FlatSound(const FlatSound&) = delete;
    FlatSound& operator=(const FlatSound&) = delete;

    const AVCodecParameters& parameters() const override { return *m_parameters; }
    AVRational timeBase() const override { return {1, m_sampleRate}; }
    Result<PacketPtr> next() override;

    std::int64_t sampleCount() const { return m_totalSamples; }

    struct Track;

private:
    FlatSound(const EditList& edits, int sampleRate, const AVChannelLayout& layout);
    // The source's sound track, opened on first use; a null one where it has no decoder.
    Result<Track*> trackOf(const MovieSource& source);
    OSErr enterSegment(std::size_t index);
    // Adds the next decoded samples of the current segment to m_pending; false at its end.
    Result<bool> decodeMore();
    void keep(const std::int16_t* samples, std::int64_t count);
    void convert(const AVFrame& frame);
    void placeRun(std::int64_t stamped, int inputRate);

    const EditList& m_edits;
    int m_sampleRate;
    AVChannelLayout m_layout{};
    AVCodecParameters* m_parameters = nullptr;
    std::int64_t m_totalSamples = 0;
    std::int64_t m_written = 0;

    std::map<const MediaFile*, std::unique_ptr<Track>> m_tracks;
    std::size_t m_nextSegment = 0;
    Track* m_track = nullptr;       // the current segment's sound, or none for silence
    std::int64_t m_segmentLeft = 0; // samples of the segment still to come
    std::int64_t m_skipInput = 0;   // the source's samples before the span, still to drop
    std::int64_t m_inputPosition = -1;
    bool m_sourceEnded = false;
    bool m_runStarts = false; // the next frame is the first of another run of the picture's timestamps
    SwrPtr m_resampler;
    FramePtr m_frame = makeFrame();
    PacketPtr m_packet = makePacket();
    std::vector<std::int16_t> m_pending; // interleaved samples not yet in a packet
};

} // namespace media
