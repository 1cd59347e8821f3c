#include "X11WindowActions.h"

#include "X11EventWait.h"
#include "X11Properties.h"
#include "X11Windows.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <chrono>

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

std::chrono::steady_clock::time_point inMs(int milliseconds)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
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

bool isActive(Connection& connection, Window window)
{
    const auto active = cardinals(connection, connection.root(), "_NET_ACTIVE_WINDOW");
    return active && !active->empty() && active->front() == window;
}

bool clientIsAt(Connection& connection, Window window, const Geometry& wanted)
{
    const std::optional<Geometry> now = geometry(connection, window);
    return now && now->rootX == wanted.rootX && now->rootY == wanted.rootY &&
           now->widthPixels == wanted.widthPixels && now->heightPixels == wanted.heightPixels;
}

// The client size a manager grants for the one asked: within the window's own least and greatest
// sizes, which managers keep (the player's window has a fixed size, and keeps it when moved).
void keepWithinSizeHints(Connection& connection, Window window, Geometry& client)
{
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(connection.display(), window, &hints, &supplied) == 0)
        return;
    if ((hints.flags & PMinSize) != 0) {
        client.widthPixels = std::max(client.widthPixels, hints.min_width);
        client.heightPixels = std::max(client.heightPixels, hints.min_height);
    }
    if ((hints.flags & PMaxSize) != 0 && hints.max_width > 0 && hints.max_height > 0) {
        client.widthPixels = std::min(client.widthPixels, hints.max_width);
        client.heightPixels = std::min(client.heightPixels, hints.max_height);
    }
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

// A managed window that is already the active one, with nothing over it, is left as it is: the
// manager would announce the same activation on the root again, which every client hears, and a
// program that raises the window in a loop would wake the others (and itself) without end.
bool raiseToTop(Connection& connection, Window window)
{
    ErrorTrap trap(connection);
    const std::optional<Window> top = topLevelAncestor(connection, window);
    if (!top)
        return false;
    const bool managed = windowManagerRuns(connection) && isManagedClient(connection, window);
    if (managed && isActive(connection, window) && nothingManagedAbove(connection, *top)) {
        raisedWindow() = window;
        return trap.succeededUpToReply();
    }
    // The root hears of every change to its children's stacking and visibility.
    EventWait restacked(connection, {{connection.root(), SubstructureNotifyMask}});
    if (managed)
        sendToManager(connection, window, "_NET_ACTIVE_WINDOW", {kSourcePager, CurrentTime, 0, 0, 0});
    XRaiseWindow(connection.display(), *top);
    if (!trap.succeeded())
        return false;
    raisedWindow() = window;
    // A manager that keeps the stacking to itself may not grant the raise: what counts is the
    // stacking read back, not that the request was sent.
    const bool onTop =
        restacked.until(inMs(kWindowManagerWaitMs), [&] { return nothingManagedAbove(connection, *top); });
    return onTop && trap.succeededUpToReply();
}

bool moveOuterRect(Connection& connection, Window window, const OuterRect& outer)
{
    ErrorTrap trap(connection);
    const std::optional<Geometry> before = geometry(connection, window);
    if (!before)
        return false;
    if (!windowManagerRuns(connection) || !isManagedClient(connection, window)) {
        const int border = before->borderWidthPixels;
        const Geometry wanted{outer.x + border, outer.y + border, std::max(1, outer.widthPixels - 2 * border),
                              std::max(1, outer.heightPixels - 2 * border), border};
        XMoveResizeWindow(connection.display(), window, outer.x, outer.y,
                          static_cast<unsigned>(wanted.widthPixels),
                          static_cast<unsigned>(wanted.heightPixels));
        // The server carries the request out before it answers the read-back, unless a manager
        // that does not say so redirects it.
        return clientIsAt(connection, window, wanted) && trap.succeededUpToReply();
    }
    const FrameExtents frame = frameExtents(connection, window);
    Geometry client{outer.x + frame.left, outer.y + frame.top,
                    std::max(1, outer.widthPixels - frame.left - frame.right),
                    std::max(1, outer.heightPixels - frame.top - frame.bottom), 0};
    // The client hears of a new size, and of a move from the manager (ICCCM's synthetic
    // ConfigureNotify); the root hears of its frame's moves in any case.
    EventWait moved(connection, {{window, StructureNotifyMask}, {connection.root(), SubstructureNotifyMask}});
    // With north-west gravity the manager puts the frame's corner, not the client's, at x and y
    // (as for a configure request); the size is the client's.
    sendToManager(connection, window, "_NET_MOVERESIZE_WINDOW",
                  {kGravityNorthWest | kMoveResizeAllFields | (kSourcePager << kMoveResizeSourceShift),
                   outer.x, outer.y, client.widthPixels, client.heightPixels});
    if (!trap.succeeded())
        return false;
    // The size asked for is sent as it is; the size read back is the one the manager may grant.
    keepWithinSizeHints(connection, window, client);
    const bool there =
        moved.until(inMs(kWindowManagerWaitMs), [&] { return clientIsAt(connection, window, client); });
    return there && trap.succeededUpToReply();
}

std::optional<FrameExtents> requestFrameExtents(Connection& connection, Window window)
{
    ErrorTrap trap(connection);
    if (!windowManagerRuns(connection))
        return std::nullopt;
    EventWait answer(connection, {{window, PropertyChangeMask}});
    sendToManager(connection, window, "_NET_REQUEST_FRAME_EXTENTS", {0, 0, 0, 0, 0});
    // Longer than the other waits: without the answer the window's outer size is off by its
    // frame, and a busy manager may take a while. It returns as soon as the answer is there.
    const bool answered = answer.until(inMs(kFrameExtentsWaitMs),
                                       [&] { return hasProperty(connection, window, "_NET_FRAME_EXTENTS"); });
    if (!answered || !trap.succeeded())
        return std::nullopt;
    return frameExtents(connection, window);
}

} // namespace x11
