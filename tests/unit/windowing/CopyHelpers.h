#pragma once
// Copying screen pixels into a test buffer and reading them back.

#include "windowing/DeviceContext.h"

#include <cstdint>
#include <vector>

// A 32-bit buffer, filled with a colour that no test window has, so that untouched pixels show.
struct TestBuffer {
    static constexpr std::uint32_t kUntouched = 0xff5a1e7d;

    TestBuffer(int width, int height)
        : widthPixels(width), heightPixels(height),
          pixels(static_cast<std::size_t>(width) * height, kUntouched)
    {
    }

    PixelBuffer buffer()
    {
        return {pixels.data(), widthPixels, heightPixels, widthPixels * 4, PixelLayout::Xrgb32};
    }
    // The colour at (x, y) as 0x00RRGGBB, the way test windows name colours.
    std::uint32_t rgbAt(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * widthPixels + x] & 0xffffff;
    }
    bool isUntouched() const
    {
        for (const std::uint32_t pixel : pixels) {
            if (pixel != kUntouched)
                return false;
        }
        return true;
    }

    int widthPixels;
    int heightPixels;
    std::vector<std::uint32_t> pixels;
};

// Copies the source rectangle of the window's context into the whole buffer.
inline bool copyWindow(HWND window, TestBuffer& into, int sourceX, int sourceY, int sourceWidth,
                       int sourceHeight)
{
    HDC context = GetDC(window);
    if (context == nullptr)
        return false;
    const bool copied = StretchBlt(into.buffer(), 0, 0, into.widthPixels, into.heightPixels, context, sourceX,
                                   sourceY, sourceWidth, sourceHeight, SRCCOPY);
    ReleaseDC(window, context);
    return copied;
}
