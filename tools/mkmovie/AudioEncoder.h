#pragma once
// The sample movie's sound: a steady sine tone on both channels, as long as the video.

#include "MovieOptions.h"
#include "MovieWriter.h"
#include "pictures/FfmpegOutput.h"

#include <cstdint>

namespace mkmovie {

constexpr int kAudioSampleRate = 48000;
constexpr int kAudioChannels = 2;

class AudioEncoder {
public:
    // AAC goes with the lossy video codecs and 16-bit PCM with the lossless ones.
    AudioEncoder(MovieWriter& writer, const MovieOptions& options, int64_t totalSamples);

    // Encodes every whole frame of samples that ends at or before endSample.
    void encodeUntil(int64_t endSample);
    // Encodes what is left, then drains the encoder.
    void finish();

private:
    void encodeFrame(int sampleCount);

    MovieWriter& m_writer;
    AVStream* m_stream = nullptr;
    pictures::CodecContextPtr m_encoder;
    pictures::FramePtr m_frame;
    int m_frameSamples = 0;
    int64_t m_totalSamples = 0;
    int64_t m_nextSample = 0;
    double m_toneHz = 0.0;
};

} // namespace mkmovie
