#include "DeviceContext.h"

#include "BoxScaler.h"
#include "x11/X11Connection.h"
#include "x11/X11Windows.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Where an unscaled copy of an area wholly on the screen into a rectangle wholly inside an
// aligned 32-bit buffer can be read straight into the buffer, as a grabber's copy of its
// viewport is; nullopt for every other copy.
std::optional<RgbPixels> directTarget(const PixelRect& area, const PixelRect& onScreen,
                                      const PixelBuffer& destination, const PixelRect& into)
{
    const bool unscaled = area.widthPixels == into.widthPixels && area.heightPixels == into.heightPixels;
    const bool wholeArea =
        onScreen.widthPixels == area.widthPixels && onScreen.heightPixels == area.heightPixels;
    const bool inside = into.x >= 0 && into.y >= 0 && into.widthPixels <= destination.widthPixels - into.x &&
                        into.heightPixels <= destination.heightPixels - into.y;
    const bool aligned = reinterpret_cast<std::uintptr_t>(destination.pixels) % alignof(std::uint32_t) == 0 &&
                         destination.strideBytes % 4 == 0;
    if (!unscaled || !wholeArea || !inside || !aligned || destination.layout != PixelLayout::Xrgb32)
        return std::nullopt;
    const int stridePixels = destination.strideBytes / 4;
    auto* first = static_cast<std::uint32_t*>(destination.pixels) +
                  static_cast<std::size_t>(into.y) * static_cast<std::size_t>(stridePixels) +
                  static_cast<std::size_t>(into.x);
    return RgbPixels{first, into.widthPixels, into.heightPixels, stridePixels, 0xff};
}

bool liesWithin(const PixelRect& area, const ScreenSize& screen)
{
    return area.x >= 0 && area.y >= 0 && area.widthPixels <= screen.widthPixels - area.x &&
           area.heightPixels <= screen.heightPixels - area.y;
}

// Reads the screen through the session's reader, made on first use, into a scratch image that
// is kept for the next copy, and scales what it read into the destination; an unscaled copy
// into a buffer that allows it is read into the buffer without the scratch image.
//
// The screen's size is asked once and then only when it matters, which saves a round trip to the
// server on every copy of a grabber's viewport. An area wholly inside the size last known is
// wholly on the screen still if the screen has grown; if it has shrunk under the area, the server
// refuses the read, and the copy asks the size again and reads once more. An area that reaches
// beyond the size last known is clipped to a size asked anew. (Rootless Xwayland reads client
// windows, not the screen, and refuses nothing: there a shrunk screen's lost part of an area that
// a window still covers shows that window until the next area that reaches beyond the size.)
class ScreenCopier {
public:
    bool copy(const PixelRect& area, const PixelBuffer& destination, const PixelRect& into);

private:
    bool copyWithin(const ScreenSize& screen, const PixelRect& area, const PixelBuffer& destination,
                    const PixelRect& into);

    std::unique_ptr<ScreenReader> m_reader;
    std::optional<ScreenSize> m_screen;
    std::vector<std::uint32_t> m_scratch;
};

bool ScreenCopier::copy(const PixelRect& area, const PixelBuffer& destination, const PixelRect& into)
{
    if (!m_reader)
        m_reader = createScreenReader();
    if (!m_reader)
        return false;
    if (m_screen && liesWithin(area, *m_screen) && copyWithin(*m_screen, area, destination, into))
        return true;
    m_screen = m_reader->screenSize();
    return m_screen && copyWithin(*m_screen, area, destination, into);
}

bool ScreenCopier::copyWithin(const ScreenSize& screen, const PixelRect& area, const PixelBuffer& destination,
                              const PixelRect& into)
{
    const int left = std::max(area.x, 0);
    const int top = std::max(area.y, 0);
    const int right = std::min(area.x + area.widthPixels, screen.widthPixels);
    const int bottom = std::min(area.y + area.heightPixels, screen.heightPixels);
    if (left >= right || top >= bottom)
        return false;
    const PixelRect onScreen{left, top, right - left, bottom - top};
    if (const std::optional<RgbPixels> direct = directTarget(area, onScreen, destination, into))
        return m_reader->read(onScreen, *direct);
    m_scratch.resize(static_cast<std::size_t>(onScreen.widthPixels) *
                     static_cast<std::size_t>(onScreen.heightPixels));
    const RgbPixels scratch{m_scratch.data(), onScreen.widthPixels, onScreen.heightPixels,
                            onScreen.widthPixels};
    if (!m_reader->read(onScreen, scratch))
        return false;
    const SourceArea source{area.widthPixels,
                            area.heightPixels,
                            {left - area.x, top - area.y, onScreen.widthPixels, onScreen.heightPixels},
                            m_scratch.data()};
    stretchInto(source, destination, into);
    return true;
}

ScreenCopier& screenCopier()
{
    // The connection is made first so that it is closed last, after the copier's shared segment
    // has been handed back to the server.
    x11::Connection::processWide();
    static ScreenCopier copier;
    return copier;
}

// A context's handle is a number that is never given out again, so that a handle kept after its
// release cannot reach a later context; it is never dereferenced.
struct OpenContext {
    std::uintptr_t handle = 0;
    HWND window = nullptr;
};

std::vector<OpenContext>& openContexts()
{
    static std::vector<OpenContext> contexts;
    return contexts;
}

HDC handleOf(std::uintptr_t number)
{
    return reinterpret_cast<HDC>(number);
}

std::optional<HWND> windowOf(HDC context)
{
    for (const OpenContext& open : openContexts()) {
        if (handleOf(open.handle) == context)
            return open.window;
    }
    return std::nullopt;
}

bool isUsable(const PixelBuffer& buffer)
{
    const int pixelBytes = buffer.layout == PixelLayout::Xrgb32 ? 4 : 3;
    return buffer.pixels != nullptr && buffer.widthPixels > 0 && buffer.heightPixels > 0 &&
           buffer.widthPixels <= kMaxCopyExtentPixels && buffer.heightPixels <= kMaxCopyExtentPixels &&
           buffer.strideBytes >= buffer.widthPixels * pixelBytes;
}

bool isExtent(int pixels)
{
    return pixels > 0 && pixels <= kMaxCopyExtentPixels;
}

// Farther than any screen reaches, and near enough that sums of positions cannot overflow.
bool isPosition(int pixels)
{
    constexpr int kFarthest = 1 << 24;
    return pixels >= -kFarthest && pixels <= kFarthest;
}

// The source rectangle in screen coordinates: the window's drawable area starts at its origin,
// the screen's corner for the null window.
std::optional<PixelRect> screenAreaOf(HWND window, int x, int y, int widthPixels, int heightPixels)
{
    if (window == nullptr)
        return PixelRect{x, y, widthPixels, heightPixels};
    x11::Connection* connection = x11::Connection::processWide();
    if (connection == nullptr)
        return std::nullopt;
    x11::ErrorTrap trap(*connection);
    const std::optional<x11::RootPosition> origin = x11::rootPosition(*connection, windowIdOf(window));
    if (!origin)
        return std::nullopt;
    return PixelRect{origin->x + x, origin->y + y, widthPixels, heightPixels};
}

} // namespace

HDC GetDC(HWND window)
{
    static std::uintptr_t lastHandle = 0;
    x11::Connection* connection = x11::Connection::processWide();
    if (connection == nullptr)
        return nullptr;
    if (window != nullptr) {
        x11::ErrorTrap trap(*connection);
        if (!x11::exists(*connection, windowIdOf(window)))
            return nullptr;
    }
    openContexts().push_back({++lastHandle, window});
    return handleOf(lastHandle);
}

int ReleaseDC(HWND window, HDC context)
{
    auto& contexts = openContexts();
    const auto open = std::find_if(contexts.begin(), contexts.end(), [&](const OpenContext& candidate) {
        return handleOf(candidate.handle) == context && candidate.window == window;
    });
    if (open == contexts.end())
        return 0;
    contexts.erase(open);
    return 1;
}

bool StretchBlt(const PixelBuffer& destination, int destX, int destY, int destWidth, int destHeight,
                HDC source, int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                RasterOperation operation)
{
    const std::optional<HWND> window = windowOf(source);
    if (operation != SRCCOPY || !window || !isUsable(destination) || !isExtent(destWidth) ||
        !isExtent(destHeight) || !isExtent(sourceWidth) || !isExtent(sourceHeight) || !isPosition(destX) ||
        !isPosition(destY) || !isPosition(sourceX) || !isPosition(sourceY))
        return false;
    const std::optional<PixelRect> area = screenAreaOf(*window, sourceX, sourceY, sourceWidth, sourceHeight);
    if (!area)
        return false;
    return screenCopier().copy(*area, destination, PixelRect{destX, destY, destWidth, destHeight});
}
