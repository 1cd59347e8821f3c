#pragma once
// Reading the screen's pixels, behind one interface so that a session without X11 (a Wayland
// desktop portal) can be given a reader of its own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct PixelRect {
    int x = 0;
    int y = 0;
    int widthPixels = 0;
    int heightPixels = 0;
};

// Pixels as 0xTTRRGGBB values, rows of widthPixels values stridePixels apart, top row first; TT
// is topByte in every pixel (0xff for an opaque image's own pixels).
struct RgbPixels {
    std::uint32_t* pixels = nullptr;
    int widthPixels = 0;
    int heightPixels = 0;
    int stridePixels = 0;
    std::uint8_t topByte = 0;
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
    virtual bool read(const PixelRect& area, const RgbPixels& target) = 0;
};

// The reader for this session, on the process's window-system connection; nullptr when the
// session offers none (screenReadingUnavailableReason says why).
std::unique_ptr<ScreenReader> createScreenReader();

// Why this session cannot read other windows' pixels, in a sentence for standard error; nullopt
// when it can, which is when the X display answers: an X11 session's, or a Wayland session's
// Xwayland, whose X clients (the player among them, SessionSetup.h) the reader sees.
std::optional<std::string> screenReadingUnavailableReason();
