#pragma once
// Turns painted RGB pictures into the chosen codec's frames and hands them to the movie writer.

#include "MovieOptions.h"
#include "MovieWriter.h"
#include "pictures/FfmpegOutput.h"
#include "pictures/Image.h"

namespace mkmovie {

class VideoEncoder {
public:
    VideoEncoder(MovieWriter& writer, const MovieOptions& options);

    // Encodes the picture as frame frameNumber, shown at frameNumber / fps seconds.
    void encode(const pictures::RgbImage& picture, int frameNumber);
    void flush();

private:
    void allocateFrame(AVPixelFormat pixelFormat);

    MovieWriter& m_writer;
    AVStream* m_stream = nullptr;
    pictures::CodecContextPtr m_encoder;
    pictures::FramePtr m_frame;
    pictures::SwsPtr m_converter;
};

} // namespace mkmovie
