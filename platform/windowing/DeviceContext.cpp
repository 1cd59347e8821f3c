#include "DeviceContext.h"

#include "BoxScaler.h"
#include "x11/X11Connection.h"
#include "x11/X11KnownPlaces.h"
#include "x11/X11Windows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Where an unscaled copy of an area wholly on the screen into a rectangle wholly inside the buffer
// can be read straight into the buffer, as a grabber's copy of its viewport is; nullopt for every
// other copy.
std::optional<PixelRows> directTarget(const PixelRect& area, const PixelRect& onScreen,
                                      const PixelBuffer& destination, const PixelRect& into)
{
    const bool unscaled = area.widthPixels == into.widthPixels && area.heightPixels == into.heightPixels;
    const bool wholeArea =
        onScreen.widthPixels == area.widthPixels && onScreen.heightPixels == area.heightPixels;
    const bool inside = into.x >= 0 && into.y >= 0 && into.widthPixels <= destination.widthPixels - into.x &&
                        into.heightPixels <= destination.heightPixels - into.y;
    const bool aligned =
        destination.layout != PixelLayout::Xrgb32 ||
        (reinterpret_cast<std::uintptr_t>(destination.pixels) % alignof(std::uint32_t) == 0 &&
         destination.strideBytes % 4 == 0);
    if (!unscaled || !wholeArea || !inside || !aligned)
        return std::nullopt;
    const PixelRows whole{static_cast<std::uint8_t*>(destination.pixels),
                          destination.widthPixels,
                          destination.heightPixels,
                          destination.strideBytes,
                          destination.layout,
                          0xff};
    return whole.part(into.x, into.y, into.widthPixels, into.heightPixels);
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
    bool copy(const PixelRect& area, const PixelBuffer& destination, const PixelRect& into,
              const ScreenReader::StillWanted& stillWanted);

private:
    bool copyWithin(const ScreenSize& screen, const PixelRect& area, const PixelBuffer& destination,
                    const PixelRect& into, const ScreenReader::StillWanted& stillWanted);

    std::unique_ptr<ScreenReader> m_reader;
    std::optional<ScreenSize> m_screen;
    std::vector<std::uint32_t> m_scratch;
};

bool ScreenCopier::copy(const PixelRect& area, const PixelBuffer& destination, const PixelRect& into,
                        const ScreenReader::StillWanted& stillWanted)
{
    if (!m_reader)
        m_reader = createScreenReader();
    if (!m_reader)
        return false;
    if (m_screen && liesWithin(area, *m_screen) &&
        copyWithin(*m_screen, area, destination, into, stillWanted))
        return true;
    if (stillWanted && !stillWanted())
        return false;
    m_screen = m_reader->screenSize();
    return m_screen && copyWithin(*m_screen, area, destination, into, stillWanted);
}

bool ScreenCopier::copyWithin(const ScreenSize& screen, const PixelRect& area, const PixelBuffer& destination,
                              const PixelRect& into, const ScreenReader::StillWanted& stillWanted)
{
    const int left = std::max(area.x, 0);
    const int top = std::max(area.y, 0);
    const int right = std::min(area.x + area.widthPixels, screen.widthPixels);
    const int bottom = std::min(area.y + area.heightPixels, screen.heightPixels);
    if (left >= right || top >= bottom)
        return false;
    const PixelRect onScreen{left, top, right - left, bottom - top};
    if (const std::optional<PixelRows> direct = directTarget(area, onScreen, destination, into))
        return m_reader->read(onScreen, *direct, stillWanted);
    m_scratch.resize(static_cast<std::size_t>(onScreen.widthPixels) *
                     static_cast<std::size_t>(onScreen.heightPixels));
    const PixelRows scratch{reinterpret_cast<std::uint8_t*>(m_scratch.data()), onScreen.widthPixels,
                            onScreen.heightPixels, static_cast<std::ptrdiff_t>(onScreen.widthPixels) * 4};
    if (!m_reader->read(onScreen, scratch, stillWanted))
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
    return buffer.pixels != nullptr && buffer.widthPixels > 0 && buffer.heightPixels > 0 &&
           buffer.widthPixels <= kMaxCopyExtentPixels && buffer.heightPixels <= kMaxCopyExtentPixels &&
           std::abs(static_cast<long long>(buffer.strideBytes)) >=
               static_cast<long long>(buffer.widthPixels) * bytesPerPixel(buffer.layout);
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

// The source rectangle in screen coordinates, where the server last told that the window lies (its
// drawable area starts at its origin, the screen's corner for the null window), and the stamp of
// that telling.
struct SourcePlace {
    PixelRect area;
    unsigned long stamp = 0;
};

std::optional<SourcePlace> sourcePlaceOf(HWND window, int x, int y, int widthPixels, int heightPixels)
{
    if (window == nullptr)
        return SourcePlace{PixelRect{x, y, widthPixels, heightPixels}};
    x11::Connection* connection = x11::Connection::processWide();
    if (connection == nullptr)
        return std::nullopt;
    x11::ErrorTrap trap(*connection);
    x11::KnownPlaces& places = connection->knownPlaces();
    const std::optional<x11::Geometry> known = places.geometry(windowIdOf(window));
    if (!known)
        return std::nullopt;
    return SourcePlace{PixelRect{known->rootX + x, known->rootY + y, widthPixels, heightPixels},
                       places.stamp(windowIdOf(window))};
}

// Whether the server has told of a change to the window's place since then; the events that came
// before the read's answer are there once it has come.
bool movedSince(HWND window, const SourcePlace& place)
{
    x11::Connection* connection = x11::Connection::processWide();
    if (window == nullptr || connection == nullptr)
        return false;
    connection->takeEvents();
    return connection->knownPlaces().stamp(windowIdOf(window)) != place.stamp;
}

// A window that moves while it is read is read again where it went, up to this many times.
constexpr int kReadings = 3;

} // namespace

HDC GetDC(HWND window)
{
    static std::uintptr_t lastHandle = 0;
    x11::Connection* connection = x11::Connection::processWide();
    if (connection == nullptr)
        return nullptr;
    if (window != nullptr) {
        x11::ErrorTrap trap(*connection);
        if (!connection->knownPlaces().geometry(windowIdOf(window)))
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
    // The copy reads where the window lay as the server last told, which costs no round trip while
    // it stays there, and it is written only when the server's answer tells of no move in between.
    for (int reading = 0; reading < kReadings; ++reading) {
        const std::optional<SourcePlace> place =
            sourcePlaceOf(*window, sourceX, sourceY, sourceWidth, sourceHeight);
        if (!place)
            return false;
        bool moved = false;
        const auto unmoved = [&] { return !(moved = moved || movedSince(*window, *place)); };
        if (screenCopier().copy(place->area, destination, PixelRect{destX, destY, destWidth, destHeight},
                                unmoved))
            return true;
        if (!moved)
            return false;
    }
    return false;
}
