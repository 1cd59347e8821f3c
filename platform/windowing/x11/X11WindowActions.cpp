#include "x11/X11WindowActions.h"

#include "x11/X11Properties.h"
#include "x11/X11Windows.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace x11 {

namespace {

// EWMH message values: the source that managers always obey, and _NET_MOVERESIZE_WINDOW's flags.
constexpr long kSourcePager = 2;
constexpr int kFrameExtentsWaitMs = 2000;
constexpr long kGravityNorthWest = 1;
constexpr long kMoveResizeAllFields = 0xF << 8;
constexpr long kMoveResizeSourceShift = 12;

void sendToManager(Connection& connection, Window window, const char* type, const std::array<long, 5>& data)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = connection.atom(type);
    event.xclient.format = 32;
    std::copy(data.begin(), data.end(), event.xclient.data.l);
    XSendEvent(connection.display(), connection.root(), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

template <typename Predicate> void waitBriefly(Predicate done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWindowManagerWaitMs);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

std::optional<Box> outerBoxOf(Connection& connection, Window window)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(connection.display(), window, &attributes) == 0 ||
        attributes.map_state != IsViewable || attributes.override_redirect)
        return std::nullopt;
    const int border = attributes.border_width;
    return Box{attributes.x, attributes.y, attributes.x + attributes.width + 2 * border,
               attributes.y + attributes.height + 2 * border};
}

// Popups (override-redirect windows) do not count: no manager stacks anything above them.
bool nothingManagedAbove(Connection& connection, Window top)
{
    const std::vector<Window> stack = childrenOf(connection, connection.root());
    const auto position = std::find(stack.begin(), stack.end(), top);
    const std::optional<Box> mine = outerBoxOf(connection, top);
    if (position == stack.end() || !mine)
        return true;
    return std::none_of(position + 1, stack.end(), [&](Window above) {
        const std::optional<Box> other = outerBoxOf(connection, above);
        return other && other->left < mine->right && mine->left < other->right && other->top < mine->bottom &&
               mine->top < other->bottom;
    });
}

bool clientIsAt(Connection& connection, Window window, const Geometry& wanted)
{
    const std::optional<Geometry> now = geometry(connection, window);
    return now && now->rootX == wanted.rootX && now->rootY == wanted.rootY &&
           now->widthPixels == wanted.widthPixels && now->heightPixels == wanted.heightPixels;
}

Window& raisedWindow()
{
    static Window window = None;
    return window;
}

} // namespace

Window lastRaisedWindow()
{
    return raisedWindow();
}

bool raiseToTop(Connection& connection, Window window)
{
    ErrorTrap trap(connection);
    const std::optional<Window> top = topLevelAncestor(connection, window);
    if (!top)
        return false;
    if (windowManagerRuns(connection) && isManagedClient(connection, window))
        sendToManager(connection, window, "_NET_ACTIVE_WINDOW", {kSourcePager, CurrentTime, 0, 0, 0});
    XRaiseWindow(connection.display(), *top);
    if (!trap.succeeded())
        return false;
    raisedWindow() = window;
    waitBriefly([&] { return nothingManagedAbove(connection, *top); });
    return connection.isAlive();
}

bool moveOuterRect(Connection& connection, Window window, const OuterRect& outer)
{
    ErrorTrap trap(connection);
    const std::optional<Geometry> before = geometry(connection, window);
    if (!before)
        return false;
    if (!windowManagerRuns(connection) || !isManagedClient(connection, window)) {
        const int border = before->borderWidthPixels;
        XMoveResizeWindow(connection.display(), window, outer.x, outer.y,
                          static_cast<unsigned>(std::max(1, outer.widthPixels - 2 * border)),
                          static_cast<unsigned>(std::max(1, outer.heightPixels - 2 * border)));
        return trap.succeeded();
    }
    const FrameExtents frame = frameExtents(connection, window);
    const Geometry client{outer.x + frame.left, outer.y + frame.top,
                          std::max(1, outer.widthPixels - frame.left - frame.right),
                          std::max(1, outer.heightPixels - frame.top - frame.bottom), 0};
    // With north-west gravity the manager puts the frame's corner, not the client's, at x and y
    // (as for a configure request); the size is the client's.
    sendToManager(connection, window, "_NET_MOVERESIZE_WINDOW",
                  {kGravityNorthWest | kMoveResizeAllFields | (kSourcePager << kMoveResizeSourceShift),
                   outer.x, outer.y, client.widthPixels, client.heightPixels});
    if (!trap.succeeded())
        return false;
    waitBriefly([&] { return clientIsAt(connection, window, client); });
    return connection.isAlive();
}

std::optional<FrameExtents> requestFrameExtents(Connection& connection, Window window)
{
    ErrorTrap trap(connection);
    if (!windowManagerRuns(connection))
        return std::nullopt;
    sendToManager(connection, window, "_NET_REQUEST_FRAME_EXTENTS", {0, 0, 0, 0, 0});
    XFlush(connection.display());
    const auto answered = [&] { return hasProperty(connection, window, "_NET_FRAME_EXTENTS"); };
    // Longer than the other waits: without the answer the window's outer size is off by its
    // frame, and a busy manager may take a while. It returns as soon as the answer is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameExtentsWaitMs);
    while (!answered() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!answered() || !trap.succeeded())
        return std::nullopt;
    return frameExtents(connection, window);
}

} // namespace x11
