/*
 * Keeps one RGB picture in an FFmpeg buffer with padded rows and copies it row by row to and from
 * the tightly packed RgbImage.
 */
#include "PaddedRgb.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <new>

namespace pictures {

namespace {

constexpr int kRowAlignmentBytes = 64;

} // namespace

PaddedRgb::PaddedRgb(int widthPixels, int heightPixels) : m_width(widthPixels), m_height(heightPixels)
{
    // av_image_alloc aligns every row and allocates the alignment once more at the end.
    if (av_image_alloc(m_planes, m_strides, widthPixels, heightPixels, AV_PIX_FMT_RGB24, kRowAlignmentBytes) < 0)
        throw std::bad_alloc();
}

// RGB24 is a packed format, so the whole allocation hangs on the first plane pointer.
PaddedRgb::~PaddedRgb() { av_freep(&m_planes[0]); }

void PaddedRgb::copyFrom(const RgbImage& picture)
{
    // Row starts differ: 50 pixels take 150 bytes in the picture but 192 here. The picture must
    // have the constructor's dimensions, which alone set the bytes read.
    for (int y = 0; y < m_height; ++y)
        std::memcpy(m_planes[0] + static_cast<std::size_t>(y) * m_strides[0],
                    picture.rgb.data() + static_cast<std::size_t>(y) * m_width * 3, static_cast<std::size_t>(m_width) * 3);
}

RgbImage PaddedRgb::toImage() const
{
    RgbImage image(m_width, m_height);
    for (int y = 0; y < m_height; ++y)
        std::memcpy(image.rgb.data() + static_cast<std::size_t>(y) * m_width * 3,
                    m_planes[0] + static_cast<std::size_t>(y) * m_strides[0], static_cast<std::size_t>(m_width) * 3);
    return image;
}

} // namespace pictures
