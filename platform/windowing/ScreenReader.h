#pragma once
// Reading the screen's pixels, behind one interface so that a session without X11 (a Wayland
// desktop portal) can be given a reader of its own.

#include "PixelLayout.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct PixelRect {
    int x = 0;
    int y = 0;
    int widthPixels = 0;
    int heightPixels = 0;
};

// Rows of widthPixels pixels in the layout, the top row at `top` and each row below it strideBytes
// further on (negative: the rows lie bottom-up in memory, as a BMP file keeps them). In Xrgb32 each
// pixel is a 0xTTRRGGBB value with TT topByte (0xff for an opaque image's own pixels), and the rows
// are aligned for 32-bit values.
struct PixelRows {
    std::uint8_t* top = nullptr;
    int widthPixels = 0;
    int heightPixels = 0;
    std::ptrdiff_t strideBytes = 0;
    PixelLayout layout = PixelLayout::Xrgb32;
    std::uint8_t topByte = 0;

    std::uint8_t* row(int y) const { return top + static_cast<std::ptrdiff_t>(y) * strideBytes; }
    // The rows of the part of width x height pixels whose top-left pixel is (x, y).
    PixelRows part(int x, int y, int width, int height) const
    {
        return PixelRows{row(y) + static_cast<std::ptrdiff_t>(x) * bytesPerPixel(layout),
                         width,
                         height,
                         strideBytes,
                         layout,
                         topByte};
    }
};

struct ScreenSize {
    int widthPixels = 0;
    int heightPixels = 0;
};

class ScreenReader {
public:
    virtual ~ScreenReader() = default;

    // The screen's size as it is now (it may change while the program runs); the origin is its
    // top-left corner. nullopt when the screen cannot be asked.
    virtual std::optional<ScreenSize> screenSize() = 0;

    // Reads what the screen shows in area, which lies wholly on the screen, into target, which has
    // area's size. False when it cannot; target is then left as it was. A server that keeps no
    // pixels for the screen as a whole (rootless Xwayland) gives the pixels of the window under
    // the area instead, without the windows that lie over it (x11/X11ScreenReader.h).
    // stillWanted, when given, is asked once the server has answered and before target is written:
    // false abandons the read (the area has moved away from what was to be read, say), which then
    // returns false.
    using StillWanted = std::function<bool()>;
    virtual bool read(const PixelRect& area, const PixelRows& target,
                      const StillWanted& stillWanted = {}) = 0;
};

// The reader for this session, on the process's window-system connection; nullptr when the
// session offers none (screenReadingUnavailableReason says why).
std::unique_ptr<ScreenReader> createScreenReader();

// Why this session cannot read other windows' pixels, in a sentence for standard error; nullopt
// when it can, which is when the X display answers: an X11 session's, or a Wayland session's
// Xwayland, whose X clients (the player among them, SessionSetup.h) the reader sees.
std::optional<std::string> screenReadingUnavailableReason();
