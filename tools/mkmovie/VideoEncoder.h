#pragma once
// Turns painted RGB pictures into the chosen codec's frames and hands them to the movie writer.

#include "FfmpegOutput.h"
#include "Image.h"
#include "MovieOptions.h"
#include "MovieWriter.h"

namespace mkmovie {

class VideoEncoder {
public:
    VideoEncoder(MovieWriter& writer, const MovieOptions& options);

    // Encodes the picture as frame frameNumber, shown at frameNumber / fps seconds.
    void encode(const testsupport::RgbImage& picture, int frameNumber);
    void flush();

private:
    void allocateFrame(AVPixelFormat pixelFormat);

    MovieWriter& m_writer;
    AVStream* m_stream = nullptr;
    testsupport::CodecContextPtr m_encoder;
    testsupport::FramePtr m_frame;
    testsupport::SwsPtr m_converter;
};

} // namespace mkmovie
