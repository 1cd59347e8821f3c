#pragma once
// Turns decoded frames into the 32-bit RGB images the window draws.
//
// The conversion honours the frame's own colour matrix and range, rounds accurately and
// interpolates chroma fully, so that a frame shown at its natural size has the same pixels as
// FFmpeg's own accurate conversion of that frame; a picture shown at another size (a movie whose
// pixels are not square, a movie made smaller to fit the screen, the grow box) is scaled in the
// same pass with the same bicubic filter. The frame's decoded size counts, not the size the
// file's header claims.

#include "FfmpegHandles.h"

#include <QImage>
#include <QPoint>
#include <QSize>

namespace media {

class FrameConverter {
public:
    // Converts into target at the size given, reusing target's pixels when it is an image of
    // this converter's at that size that nobody else holds (a new 720p image each frame costs
    // more in page faults than the conversion). Leaves target empty when the frame cannot be
    // converted.
    void convert(const AVFrame& frame, QSize size, QImage& target);
    // Converts straight into a part of another 32-bit RGB image (a window's backing store) at
    // `at`, with no picture in between. Only where that image holds the whole picture and the
    // picture's rows are whole blocks of sixteen pixels, so that swscale's vector stores stay
    // within it; false otherwise, or when the frame cannot be converted.
    bool convertInto(const AVFrame& frame, QSize size, QImage& target, QPoint at);

private:
    bool prepare(const AVFrame& frame, QSize size);

    SwsPtr m_context;
    int m_width = 0;
    int m_height = 0;
    int m_format = -1;
    int m_colorspace = -1;
    int m_range = -1;
    QSize m_size;
    const uchar* m_ownPixels = nullptr; // the pixels of the last image made here
};

// A 32-bit RGB image whose rows and end have the alignment and padding that swscale's vector
// code writes into: it stores whole blocks of pixels, past the last pixel of a row whose width
// is not a multiple of sixteen.
QImage makeConversionImage(QSize size);

// The swscale flags of that accurate conversion, for whoever must reproduce it.
inline constexpr int kExactConversionFlags = SWS_BICUBIC | SWS_FULL_CHR_H_INT;

} // namespace media
