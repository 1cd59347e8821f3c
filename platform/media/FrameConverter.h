#pragma once
// Turns decoded frames into the 32-bit RGB images the window draws.
//
// The conversion honours the frame's own colour matrix and range, rounds accurately and
// interpolates chroma fully, so that a frame shown at its natural size has the same pixels as
// FFmpeg's own accurate conversion of that frame. The frame's decoded size counts, not the size
// the file's header claims.

#include "FfmpegHandles.h"

#include <QImage>

namespace media {

class FrameConverter {
public:
    // Converts into target, reusing its pixels when it has the frame's size and nobody else
    // holds it (a new 720p image each frame costs more in page faults than the conversion).
    // Leaves target empty when the frame cannot be converted.
    void convert(const AVFrame& frame, QImage& target);

private:
    SwsPtr m_context;
    int m_width = 0;
    int m_height = 0;
    int m_format = -1;
    int m_colorspace = -1;
    int m_range = -1;
};

// The swscale flags of that accurate conversion, for whoever must reproduce it.
inline constexpr int kExactConversionFlags = SWS_BICUBIC | SWS_FULL_CHR_H_INT;

} // namespace media
