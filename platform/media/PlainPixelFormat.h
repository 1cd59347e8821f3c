#pragma once
// The pixel format to hand swscale for a decoded frame. swscale wants the JPEG flavours of YUV
// described as the plain formats with full range; shared by the toolbox and the movie checks, so
// that both read a JPEG-range picture the same way.

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace media {

// Sets fullRange when the format is a JPEG flavour; leaves it alone otherwise.
inline AVPixelFormat plainFormat(AVPixelFormat format, bool& fullRange)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        fullRange = true;
        return AV_PIX_FMT_YUV444P;
    default:
        return format;
    }
}

} // namespace media
