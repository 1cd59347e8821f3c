#pragma once
// 24-bit RGB rows with the alignment and padding swscale reads and writes: its vector code works
// in whole blocks of pixels, past the last pixel of a row whose width is not a multiple of 16,
// so a tightly packed picture is never handed to it directly.

#include "Image.h"

#include <cstdint>

namespace pictures {

class PaddedRgb {
public:
    PaddedRgb(int widthPixels, int heightPixels);
    ~PaddedRgb();
    PaddedRgb(const PaddedRgb&) = delete;
    PaddedRgb& operator=(const PaddedRgb&) = delete;

    std::uint8_t* const* planes() { return m_planes; }
    const int* strides() const { return m_strides; }
    void copyFrom(const RgbImage& picture);
    RgbImage toImage() const;

private:
    int m_width;
    int m_height;
    std::uint8_t* m_planes[4] = {};
    int m_strides[4] = {};
};

} // namespace pictures
