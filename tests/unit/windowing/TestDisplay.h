#pragma once
// The X server of a test process, and plain X windows of known colours on it, made through a
// connection of their own as another program's windows would be.

#include "wintypes/WinTypes.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testdisplay {

// Chosen once by main, before any test runs: whether the server offers MIT-SHM.
void setServerHasSharedMemory(bool hasSharedMemory);
bool serverHasSharedMemory();

// The server, started on first use (a test that needs none starts none); from then on $DISPLAY
// names it, so that the window-system calls under test connect to it.
const std::string& displayName();

// The server's screen size.
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

} // namespace testdisplay

using ColourAt = std::function<std::uint32_t(int x, int y)>;

// A picture with a different colour at nearly every pixel: any shift, mirror or swap of channels
// shows.
std::uint32_t gradientAt(int x, int y);

class TestWindows {
public:
    TestWindows();
    explicit TestWindows(const std::string& displayName);
    ~TestWindows();
    TestWindows(const TestWindows&) = delete;
    TestWindows& operator=(const TestWindows&) = delete;

    Display* display() const { return m_display; }

    // Windows made as children of the root (or of parent), shown at once unless made hidden.
    // Their pixels are their background, which the server paints itself, so they show on the
    // screen as soon as the server has handled the request.
    Window solid(int x, int y, int width, int height, std::uint32_t rgb, int borderWidth = 0);
    Window picture(int x, int y, int width, int height, const ColourAt& colourAt);
    Window hidden(int x, int y, int width, int height);
    Window childOf(Window parent, int x, int y, int width, int height, std::uint32_t rgb);

    void setNetWmName(Window window, const std::string& utf8);
    void setWmName(Window window, const std::string& latin1);
    void setWmState(Window window);
    void raise(Window window);
    void destroy(Window window);

    // The window's position (relative to its parent, the border's outer corner), size and border.
    XWindowAttributes attributes(Window window);
    // The root's children, bottom first.
    std::vector<Window> stack();

private:
    unsigned long pixelOf(std::uint32_t rgb) const;
    Window made(Window window);

    Display* m_display;
    std::vector<Window> m_windows;
};

// The window system's handle of one of the test's windows, which the tests name by X id.
inline HWND handleOf(Window window)
{
    return windowHandleOfId(window);
}
