// windowing-probe: the window-system calls of platform/windowing, one command-line command each,
// so that end-to-end tests can drive them against real windows under a real window manager.
//
//   windowing-probe find TITLE              prints the window id FindWindowA gives (0: none)
//   windowing-probe rect HWND               prints the client rectangle's width and height
//   windowing-probe move HWND X Y W H       MoveWindow to that outer rectangle
//   windowing-probe raise HWND              BringWindowToTop
//   windowing-probe grab HWND OUT.ppm [W H] copies the window's client area as the screen shows
//                                           it, scaled to W x H if given, into a PPM file
//   windowing-probe grab-area HWND X Y W H OUT.ppm
//                                           copies that rectangle of the window's client area
//   windowing-probe read X Y W H OUT.ppm [plain]
//                                           reads that area of the screen through the session's
//                                           screen reader (with "plain" one that declines MIT-SHM)
//                                           and prints "shared" or "plain", the way it read
//   windowing-probe read-client HWND X Y W H OUT.ppm [plain]
//                                           the same for the area at (X, Y) from the window's
//                                           client origin, wherever the window lies at the moment
//   windowing-probe solid TITLE RRGGBB X Y W H [fixed] [above]
//                                           shows a plain window of that colour and title (of a
//                                           size fixed by its size hints with "fixed"; with
//                                           "above" one that no window manager stacks under
//                                           another, override-redirect), prints its id and keeps
//                                           it until killed
//
// Commands run one after another in one process: "raise 12 grab 12 out.ppm" copies right after
// the raise. The exit status is 0 when every call succeeded, 1 when one failed, 2 for bad usage.

#include "windowing/DeviceContext.h"
#include "windowing/ScreenReader.h"
#include "windowing/WindowSystem.h"
#include "windowing/x11/X11Connection.h"
#include "windowing/x11/X11ScreenReader.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace windowing;

namespace {

class Arguments {
public:
    Arguments(int argc, char** argv) : m_words(argv + 1, argv + argc) {}
    bool atEnd() const { return m_next >= m_words.size(); }
    std::string text()
    {
        return atEnd() ? throw std::invalid_argument("missing argument") : m_words[m_next++];
    }
    long number() { return std::stol(text(), nullptr, 0); }
    bool optional(const char* word)
    {
        if (atEnd() || m_words[m_next] != word)
            return false;
        ++m_next;
        return true;
    }

private:
    std::vector<std::string> m_words;
    std::size_t m_next = 0;
};

bool writePpm(const std::string& path, const std::vector<std::uint32_t>& pixels, int width, int height)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << ' ' << height << "\n255\n";
    for (const std::uint32_t pixel : pixels) {
        const char rgb[3] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8),
                             static_cast<char>(pixel)};
        out.write(rgb, 3);
    }
    return static_cast<bool>(out);
}

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Copies the source rectangle of the window into a picture of the given size.
bool copyInto(HWND window, const Rect& source, int width, int height, const std::string& path)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    const PixelBuffer buffer{pixels.data(), width, height, width * 4, PixelLayout::Xrgb32};
    HDC context = GetDC(window);
    const bool copied = context && StretchBlt(buffer, 0, 0, width, height, context, source.x, source.y,
                                              source.width, source.height, SRCCOPY);
    ReleaseDC(window, context);
    return copied && writePpm(path, pixels, width, height);
}

bool grab(HWND window, const std::string& path, int width, int height)
{
    RECT client;
    if (!GetClientRect(window, &client))
        return false;
    if (width <= 0 || height <= 0) {
        width = client.right;
        height = client.bottom;
    }
    return copyInto(window, Rect{0, 0, client.right, client.bottom}, width, height, path);
}

// A reader as the session gives one, or one of the X11 reader's own that reads without MIT-SHM.
std::unique_ptr<ScreenReader> readerFor(bool plain)
{
    x11::Connection* connection = x11::Connection::processWide();
    if (!plain || connection == nullptr)
        return createScreenReader();
    return std::make_unique<x11::X11ScreenReader>(*connection, x11::SharedMemoryUse::Never);
}

// Where the window's client origin lies on the root at the moment.
bool clientOrigin(HWND window, int& x, int& y)
{
    x11::Connection* connection = x11::Connection::processWide();
    if (connection == nullptr)
        return false;
    x11::ErrorTrap trap(*connection);
    Window child = None;
    return XTranslateCoordinates(connection->display(), windowIdOf(window), connection->root(), 0, 0, &x, &y,
                                 &child) &&
           trap.succeeded();
}

bool readArea(const Rect& area, const std::string& path, bool plain)
{
    const std::unique_ptr<ScreenReader> reader = readerFor(plain);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(area.width) * area.height);
    const RgbPixels target{pixels.data(), area.width, area.height, area.width, 0xff};
    if (!reader || !reader->read(PixelRect{area.x, area.y, area.width, area.height}, target))
        return false;
    const auto* x11Reader = dynamic_cast<const x11::X11ScreenReader*>(reader.get());
    std::cout << (x11Reader && x11Reader->usesSharedMemory() ? "shared" : "plain") << std::endl;
    return writePpm(path, pixels, area.width, area.height);
}

[[noreturn]] void showSolid(const std::string& title, unsigned long rgb, int x, int y, int width, int height,
                            bool fixedSize, bool above)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::cerr << "windowing-probe: cannot open the display\n";
        std::exit(1);
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0, rgb);
    if (above) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    }
    XStoreName(display, window, title.c_str());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.c_str()), static_cast<int>(title.size()));
    XSizeHints hints{};
    hints.flags = USPosition | USSize | (fixedSize ? PMinSize | PMaxSize : 0);
    hints.x = x;
    hints.y = y;
    hints.width = hints.min_width = hints.max_width = width;
    hints.height = hints.min_height = hints.max_height = height;
    XSetWMNormalHints(display, window, &hints);
    XMapWindow(display, window);
    XSync(display, False);
    std::cout << window << std::endl;
    for (;;)
        pause();
}

bool run(Arguments& arguments)
{
    const std::string command = arguments.text();
    if (command == "find") {
        const HWND found = FindWindowA(nullptr, arguments.text().c_str());
        std::cout << windowIdOf(found) << std::endl;
        return found != nullptr;
    }
    if (command == "read" || command == "read-client") {
        const HWND client = windowHandleOfId(command == "read" ? 0 : arguments.number());
        Rect area;
        area.x = arguments.number();
        area.y = arguments.number();
        area.width = arguments.number();
        area.height = arguments.number();
        const std::string path = arguments.text();
        int originX = 0;
        int originY = 0;
        if (client != nullptr && !clientOrigin(client, originX, originY))
            return false;
        return readArea(Rect{originX + area.x, originY + area.y, area.width, area.height}, path,
                        arguments.optional("plain"));
    }
    const HWND window = windowHandleOfId(command == "solid" ? 0 : arguments.number());
    if (command == "rect") {
        RECT client;
        const bool ok = GetClientRect(window, &client);
        std::cout << client.right << ' ' << client.bottom << std::endl;
        return ok;
    }
    if (command == "raise")
        return BringWindowToTop(window);
    if (command == "move") {
        const int x = arguments.number(), y = arguments.number(), w = arguments.number(),
                  h = arguments.number();
        return MoveWindow(window, x, y, w, h, true);
    }
    if (command == "grab") {
        const std::string path = arguments.text();
        const int width = arguments.atEnd() ? 0 : arguments.number();
        const int height = width ? arguments.number() : 0;
        return grab(window, path, width, height);
    }
    if (command == "grab-area") {
        Rect area;
        area.x = arguments.number();
        area.y = arguments.number();
        area.width = arguments.number();
        area.height = arguments.number();
        return copyInto(window, area, area.width, area.height, arguments.text());
    }
    if (command == "solid") {
        const std::string title = arguments.text();
        const unsigned long rgb = std::stoul(arguments.text(), nullptr, 16);
        const int x = arguments.number(), y = arguments.number(), w = arguments.number(),
                  h = arguments.number();
        const bool fixedSize = arguments.optional("fixed");
        showSolid(title, rgb, x, y, w, h, fixedSize, arguments.optional("above"));
    }
    throw std::invalid_argument("unknown command " + command);
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments(argc, argv);
    bool allSucceeded = true;
    try {
        while (!arguments.atEnd())
            allSucceeded = run(arguments) && allSucceeded;
    } catch (const std::exception& error) {
        std::cerr << "windowing-probe: " << error.what() << "\n";
        return 2;
    }
    return allSucceeded ? 0 : 1;
}
