#pragma once
// How a buffer in memory holds its pixels.

enum class PixelLayout {
    Xrgb32, // one 32-bit value 0xffRRGGBB per pixel, in the machine's byte order
    Bgr24,  // three bytes per pixel: blue, green, red, as a 24-bit BMP file holds them
};

// The bytes one pixel takes.
constexpr int bytesPerPixel(PixelLayout layout)
{
    return layout == PixelLayout::Xrgb32 ? 4 : 3;
}
