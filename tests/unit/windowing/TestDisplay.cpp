/*
 * Starts one Xvfb server per test process on first demand and makes plain X windows on it for the
 * tests to copy, list and inspect. The shared-memory choice has to be made before the display name
 * is first asked for, because the server is started with it then and kept. Colours are given as
 * 0x00RRGGBB and turned into the visual's own pixel values before they reach the server. Requests
 * that change windows end in XSync, so the code under test, on another connection, finds them
 * already done.
 */
#include "TestDisplay.h"

#include "XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace testdisplay {

namespace {

// Read once, when the server starts; a later change alters what serverHasSharedMemory reports but
// not the running server.
bool hasSharedMemory = true;

} // namespace

void setServerHasSharedMemory(bool value)
{
    hasSharedMemory = value;
}

bool serverHasSharedMemory()
{
    return hasSharedMemory;
}

const std::string& displayName()
{
    // A function static: the first caller starts the server and later callers share it until the
    // process exits. If starting throws, the static stays unset and the next call tries again.
    static const std::unique_ptr<testsupport::XvfbServer> server = [] {
        auto started = std::make_unique<testsupport::XvfbServer>(
            testsupport::XvfbOptions{kScreenWidth, kScreenHeight, 24, hasSharedMemory});
        // Replaces any DISPLAY inherited from the desktop, so code that opens the default display
        // reaches this server.
        setenv("DISPLAY", started->displayName().c_str(), 1);
        return started;
    }();
    return server->displayName();
}

} // namespace testdisplay

// Each channel weighs x and y differently and wraps at 256. For example, (1, 0) gives 0x07032b and
// (0, 1) gives 0x01052b, so swapped axes show even though blue is the same in both.
std::uint32_t gradientAt(int x, int y)
{
    const auto red = static_cast<std::uint32_t>(x * 7 + y) & 0xff;
    const auto green = static_cast<std::uint32_t>(y * 5 + 3 * x) & 0xff;
    const auto blue = static_cast<std::uint32_t>((x + y) * 3 + 40) & 0xff;
    return red << 16 | green << 8 | blue;
}

// Asking for the name is what starts the server when no test has needed it yet.
TestWindows::TestWindows() : TestWindows(testdisplay::displayName()) {}

TestWindows::TestWindows(const std::string& displayName) : m_display(XOpenDisplay(displayName.c_str()))
{
    if (m_display == nullptr)
        throw std::runtime_error("cannot open the test display " + displayName);
}

TestWindows::~TestWindows()
{
    // Only top-level windows are listed here; children go with their parents. A window already
    // destroyed must not be in the list, since a request for a dead window is an X error, which by
    // default ends the process.
    for (const Window window : m_windows)
        XDestroyWindow(m_display, window);
    XCloseDisplay(m_display);
}

// Keeps the top bits of each channel and moves them to the lowest set bit of its mask. With an
// 8-bit red mask 0xff0000, 0xff becomes 0xff0000; with a 5-bit mask 0xf800 it is cut to 31 and
// becomes 0xf800. Masks wider than 8 bits would make the shift negative.
unsigned long TestWindows::pixelOf(std::uint32_t rgb) const
{
    const Visual* visual = DefaultVisual(m_display, DefaultScreen(m_display));
    const auto place = [](std::uint32_t byte, unsigned long mask) {
        const int bits = std::popcount(mask);
        return ((byte >> (8 - bits)) << std::countr_zero(mask)) & mask;
    };
    return place(rgb >> 16 & 0xff, visual->red_mask) | place(rgb >> 8 & 0xff, visual->green_mask) |
           place(rgb & 0xff, visual->blue_mask);
}

// Takes the window into the list the destructor works through, then waits until the server has
// handled its creation and mapping.
Window TestWindows::made(Window window)
{
    m_windows.push_back(window);
    XSync(m_display, False);
    return window;
}

Window TestWindows::solid(int x, int y, int width, int height, std::uint32_t rgb, int borderWidth)
{
    const Window window = XCreateSimpleWindow(
        m_display, DefaultRootWindow(m_display), x, y, static_cast<unsigned>(width),
        static_cast<unsigned>(height), static_cast<unsigned>(borderWidth), pixelOf(0xffff00), pixelOf(rgb));
    XMapWindow(m_display, window);
    return made(window);
}

// Draws the colours into a client-side image, copies that to a pixmap and makes the pixmap the
// window's background. The background is set before mapping so that the first paint already shows
// the picture.
Window TestWindows::picture(int x, int y, int width, int height, const ColourAt& colourAt)
{
    const int screen = DefaultScreen(m_display);
    const Window root = DefaultRootWindow(m_display);
    const auto depth = static_cast<unsigned>(DefaultDepth(m_display, screen));
    const Pixmap pixmap =
        XCreatePixmap(m_display, root, static_cast<unsigned>(width), static_cast<unsigned>(height), depth);
    XImage* image = XCreateImage(m_display, DefaultVisual(m_display, screen), depth, ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    // The row length is known only once Xlib has worked it out, so the image is created without
    // data first. The memory must come from the malloc family because XDestroyImage frees it along
    // with the image.
    image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image->bytes_per_line), height));
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column)
            XPutPixel(image, column, row, pixelOf(colourAt(column, row)));
    }
    const GC gc = XCreateGC(m_display, pixmap, 0, nullptr);
    XPutImage(m_display, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    XFreeGC(m_display, gc);
    XDestroyImage(image);
    const Window window = XCreateSimpleWindow(m_display, root, x, y, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, 0);
    XSetWindowBackgroundPixmap(m_display, window, pixmap);
    // The server keeps the pixmap's contents for as long as the window uses them as background, so
    // the client's handle can go at once.
    XFreePixmap(m_display, pixmap);
    XMapWindow(m_display, window);
    return made(window);
}

// Never mapped, yet still a child of the root, so it appears in stack() as well.
Window TestWindows::hidden(int x, int y, int width, int height)
{
    return made(XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), x, y,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0));
}

Window TestWindows::childOf(Window parent, int x, int y, int width, int height, std::uint32_t rgb)
{
    // Not kept: it goes with its parent.
    const Window window = XCreateSimpleWindow(m_display, parent, x, y, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, pixelOf(rgb));
    XMapWindow(m_display, window);
    XSync(m_display, False);
    return window;
}

void TestWindows::setNetWmName(Window window, const std::string& utf8)
{
    XChangeProperty(m_display, window, XInternAtom(m_display, "_NET_WM_NAME", False),
                    XInternAtom(m_display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    XSync(m_display, False);
}

void TestWindows::setWmName(Window window, const std::string& latin1)
{
    XChangeProperty(m_display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    XSync(m_display, False);
}

void TestWindows::setWmState(Window window)
{
    const Atom wmState = XInternAtom(m_display, "WM_STATE", False);
    // Xlib takes 32-bit property data as an array of long, even where long has 64 bits. The second
    // element is the icon window, here none.
    const long normalState[2] = {NormalState, 0};
    XChangeProperty(m_display, window, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(normalState), 2);
    XSync(m_display, False);
}

void TestWindows::raise(Window window)
{
    XRaiseWindow(m_display, window);
    XSync(m_display, False);
}

void TestWindows::destroy(Window window)
{
    XDestroyWindow(m_display, window);
    XSync(m_display, False);
    // Taken off the list so that the destructor does not destroy it a second time.
    std::erase(m_windows, window);
}

XWindowAttributes TestWindows::attributes(Window window)
{
    XWindowAttributes result{};
    XGetWindowAttributes(m_display, window, &result);
    return result;
}

std::vector<Window> TestWindows::stack()
{
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count);
    // Xlib allocates the child list, so it is copied before being freed. The order, bottom first,
    // is that of XQueryTree.
    std::vector<Window> result(children, children + count);
    XFree(children);
    return result;
}
