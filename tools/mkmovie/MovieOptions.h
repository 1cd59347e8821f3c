#pragma once
// What kind of sample movie to make, as given on mkmovie's command line.

#include <stdexcept>
#include <string>
#include <vector>

namespace mkmovie {

enum class VideoCodec { H264, Mjpeg, ProRes, Png, Raw };

struct MovieOptions {
    std::string outputPath;
    int widthPixels = 320;
    int heightPixels = 240;
    int framesPerSecond = 25;
    int frameCount = 100;
    VideoCodec codec = VideoCodec::H264;
    int gopFrames = 12;
    int bFrames = 0;
    bool audio = true;
    int toneHz = 440;
    bool helpRequested = false;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws UsageError with a one-line reason for anything it does not accept.
MovieOptions parseMovieOptions(const std::vector<std::string>& args);
const char* usageText();
const char* codecName(VideoCodec codec);

} // namespace mkmovie
