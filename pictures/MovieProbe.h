#pragma once
// Reading a movie back independently of the player: what its tracks say about themselves, and
// every video frame as an RGB picture with its presentation time.

#include "Image.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pictures {

struct Ratio {
    int64_t num = 0;
    int64_t den = 1;
    double value() const { return den ? static_cast<double>(num) / den : 0.0; }
};

struct MovieInfo {
    std::string videoCodec;  // FFmpeg's codec name, e.g. "h264", "prores", "rawvideo"
    std::string pixelFormat; // as decoded, e.g. "yuv420p", "rgb24"
    int widthPixels = 0;
    int heightPixels = 0;
    Ratio frameRate;
    int64_t frameCount = 0; // the number of samples the video track declares
    int videoTimescale = 0; // the track's time units per second
    double videoDurationSeconds = 0.0;
    bool hasAudio = false;
    std::string audioCodec;
    int audioSampleRate = 0;
    int audioChannels = 0;
    double audioDurationSeconds = 0.0;
};

struct DecodedFrame {
    int64_t index = 0; // in presentation order, from zero
    int64_t pts = 0;
    Ratio timeBase;
    bool keyFrame = false;
    RgbImage picture;
    double timeSeconds() const { return static_cast<double>(pts) * timeBase.value(); }
};

// Both throw FfmpegError when the movie cannot be opened or decoded.
MovieInfo probeMovie(const std::string& path);
// Decodes the first video track and hands each frame over in presentation order; returns the count.
int64_t decodeVideoFrames(const std::string& path, const std::function<void(const DecodedFrame&)>& onFrame);

} // namespace pictures
