#pragma once
// Drawing contexts of windows, and copying what the screen shows through them.
//
// A window's context addresses the window's area on the screen: a copy from it reads what the
// screen shows there, windows lying over it included, not what the window itself has drawn.
// Under rootless Xwayland, which keeps no pixels for the screen, it reads the window under the
// area instead, the one last raised first (ScreenReader.h).
// The copy goes into a pixel buffer in memory (a picture's retained image), so that no toolkit
// type passes this boundary. The contexts share the window-system connection and its thread
// (WindowSystem.h).

#include "WindowSystem.h"

#include <cstdint>

// An opaque handle: it names an open context and points at nothing.
struct WindowDeviceContext;
using HDC = WindowDeviceContext*;

enum RasterOperation : std::uint32_t { SRCCOPY = 0x00CC0020 };

enum class PixelLayout {
    Xrgb32, // one 32-bit value 0xffRRGGBB per pixel, in the machine's byte order
    Bgr24,  // three bytes per pixel: blue, green, red
};

// Memory that a copy writes into: rows of widthPixels pixels, strideBytes apart, top row first.
struct PixelBuffer {
    void* pixels = nullptr;
    int widthPixels = 0;
    int heightPixels = 0;
    int strideBytes = 0;
    PixelLayout layout = PixelLayout::Xrgb32;
};

// A context for the window's area (a null window: the whole screen); nullptr when the window does
// not exist or the display cannot be reached. Release it with ReleaseDC.
HDC GetDC(HWND window);

// Releases a context that GetDC gave for this window; 1 when it did, 0 for anything else
// (a context released before, one of another window).
int ReleaseDC(HWND window, HDC context);

// Copies the source rectangle, in the source window's coordinates, into the destination
// rectangle of the buffer; only SRCCOPY is offered. Parts of the destination rectangle outside
// the buffer are left out. When the extents differ, each destination pixel gets the average of the
// source pixels it covers (a box filter; an enlargement by a whole factor repeats pixels). Parts
// of the source that lie off the screen come out black; when none of it lies on the screen, or
// the window has gone, or the server fails, the call returns false and leaves the buffer as it
// was. Extents must be positive and at most kMaxCopyExtentPixels.
bool StretchBlt(const PixelBuffer& destination, int destX, int destY, int destWidth, int destHeight,
                HDC source, int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                RasterOperation operation);

constexpr int kMaxCopyExtentPixels = 1 << 20;
