/*
 * Answers questions about windows by asking the X server anew on each call; nothing is kept
 * between calls. Client windows are found in two ways: from the list that a running window manager
 * keeps on the root, or by walking the root's children and searching each for the window that
 * carries WM_STATE. The searches by point and by area take the walk even when a manager runs. A
 * request that fails comes back as nullopt, an empty list or false, and the searches go on past
 * it.
 */
#include "X11Windows.h"

#include "X11Properties.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <memory>

namespace x11 {

bool isViewable(Connection& connection, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(connection.display(), window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

namespace {

// Lets a unique_ptr give memory that Xlib allocated back through XFree, which must not go to
// delete. A unique_ptr skips its deleter for null, which is what Xlib hands out for a window
// without children.
struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

// The first window in the subtree, searched breadth first, that carries WM_STATE.
std::optional<Window> descendantWithWmState(Connection& connection, Window top)
{
    // The queue makes a shallower match win: for a frame F with children A and B, where A holds C,
    // the order is F, A, B, C, so B is taken before C.
    std::deque<Window> pending{top};
    while (!pending.empty()) {
        const Window window = pending.front();
        pending.pop_front();
        if (hasProperty(connection, window, "WM_STATE"))
            return window;
        for (const Window child : childrenOf(connection, window))
            pending.push_back(child);
    }
    return std::nullopt;
}

// nullopt tells the caller that there is no manager or no list to go by. The manager is checked
// first because a list left on the root by one that has gone would name windows that no longer
// count.
std::optional<std::vector<unsigned long>> managerClientList(Connection& connection)
{
    if (!windowManagerRuns(connection))
        return std::nullopt;
    std::optional<std::vector<unsigned long>> list =
        cardinals(connection, connection.root(), "_NET_CLIENT_LIST_STACKING");
    return list ? list : cardinals(connection, connection.root(), "_NET_CLIENT_LIST");
}

// The sizes are compared first because std::equal reads as many bytes from b as a has. Folding by
// hand keeps the result independent of the locale.
bool sameTitle(std::string_view a, std::string_view b)
{
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

} // namespace

std::vector<Window> childrenOf(Connection& connection, Window window)
{
    if (!connection.isAlive())
        return {};
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(connection.display(), window, &root, &parent, &children, &count) == 0)
        return {};
    // The array belongs to the caller of XQueryTree; it is copied into the vector below and freed
    // on return.
    const std::unique_ptr<Window, XFreeDeleter> owned(children);
    return std::vector<Window>(children, children + count);
}

bool windowManagerRuns(Connection& connection)
{
    const auto check = cardinals(connection, connection.root(), "_NET_SUPPORTING_WM_CHECK");
    if (!check || check->empty())
        return false;
    // A manager that has gone may leave the root's property behind, but not its check window.
    const auto own = cardinals(connection, check->front(), "_NET_SUPPORTING_WM_CHECK");
    // Both reads must agree: if the root names window 0x400001, that window's own property must
    // hold 0x400001 too.
    return own && !own->empty() && own->front() == check->front();
}

std::vector<Window> topLevelClients(Connection& connection)
{
    std::vector<Window> clients;
    if (const auto list = managerClientList(connection)) {
        // The stacking list runs from bottom to top, so it is reversed to put the topmost first. A
        // list that is present but empty is still an answer and does not lead to the walk below.
        clients.assign(list->rbegin(), list->rend());
        return clients;
    }
    const std::vector<Window> children = childrenOf(connection, connection.root());
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        if (isViewable(connection, *child))
            clients.push_back(descendantWithWmState(connection, *child).value_or(*child));
    }
    return clients;
}

// Takes the first match in the order of topLevelClients, so of two windows with the same title the
// upper one wins. A client without a readable title is passed over.
Window findClientByTitle(Connection& connection, std::string_view wanted)
{
    for (const Window client : topLevelClients(connection)) {
        const std::optional<std::string> name = title(connection, client);
        if (name && sameTitle(*name, wanted))
            return client;
    }
    return 0;
}

// False for any window when no manager runs, since there is no list then.
bool isManagedClient(Connection& connection, Window window)
{
    const auto list = managerClientList(connection);
    return list && std::find(list->begin(), list->end(), window) != list->end();
}

namespace {

// The window's own GetGeometry reply: its size, border and root, in one round trip.
struct OwnGeometry {
    Window root = None;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
};

std::optional<OwnGeometry> ownGeometry(Connection& connection, Window window)
{
    if (!connection.isAlive())
        return std::nullopt;
    OwnGeometry own;
    // XGetGeometry gives x and y relative to the parent, which under a manager may be the frame,
    // so they are dropped; geometry asks rootPosition instead.
    int x = 0;
    int y = 0;
    unsigned int depth = 0;
    if (XGetGeometry(connection.display(), window, &own.root, &x, &y, &own.width, &own.height, &own.border,
                     &depth) == 0)
        return std::nullopt;
    return own;
}

} // namespace

std::optional<Geometry> geometry(Connection& connection, Window window)
{
    const std::optional<OwnGeometry> own = ownGeometry(connection, window);
    if (!own)
        return std::nullopt;
    Geometry result;
    // The root lies at its own origin, so its position stays 0, 0 without a second round trip.
    if (window != own->root) {
        const std::optional<RootPosition> position = rootPosition(connection, window);
        if (!position)
            return std::nullopt;
        result.rootX = position->x;
        result.rootY = position->y;
    }
    result.widthPixels = static_cast<int>(own->width);
    result.heightPixels = static_cast<int>(own->height);
    result.borderWidthPixels = static_cast<int>(own->border);
    return result;
}

bool exists(Connection& connection, Window window)
{
    return ownGeometry(connection, window).has_value();
}

std::optional<RootPosition> rootPosition(Connection& connection, Window window)
{
    if (!connection.isAlive())
        return std::nullopt;
    RootPosition position;
    Window child = None;
    // Translates the window's own point 0, 0, which lies inside its border. The result is negative
    // for a window that hangs off the left or top of the screen.
    if (!XTranslateCoordinates(connection.display(), window, connection.root(), 0, 0, &position.x,
                               &position.y, &child))
        return std::nullopt;
    return position;
}

std::optional<Window> topLevelAncestor(Connection& connection, Window window)
{
    // Climbs one parent per round trip until the parent is the root. The root itself never enters
    // the loop and so gives nullopt.
    while (connection.isAlive() && window != connection.root()) {
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(connection.display(), window, &root, &parent, &children, &count) == 0)
            return std::nullopt;
        XFree(children);
        if (parent == root)
            return window;
        window = parent;
    }
    return std::nullopt;
}

bool holds(const Geometry& area, int rootX, int rootY)
{
    // The right and bottom edges are outside: an area at 100 that is 50 wide holds 100 to 149 but
    // not 150. An area of zero width or height holds no point.
    return rootX >= area.rootX && rootY >= area.rootY && rootX - area.rootX < area.widthPixels &&
           rootY - area.rootY < area.heightPixels;
}

namespace {

// The property is set by the client, so a window without it counts as another program's:
// otherClientAt may return it and ownClientOver passes it over.
bool isOurs(Connection& connection, Window client)
{
    const auto pid = cardinals(connection, client, "_NET_WM_PID");
    return pid && !pid->empty() && pid->front() == static_cast<unsigned long>(getpid());
}

bool showsPixels(Connection& connection, Window window, XWindowAttributes& attributes)
{
    return XGetWindowAttributes(connection.display(), window, &attributes) != 0 &&
           attributes.map_state == IsViewable && attributes.c_class != InputOnly;
}

// The client in a shown top-level window; nullopt for one that is not shown, shows nothing
// (input only) or has gone.
std::optional<ShownClient> shownClientIn(Connection& connection, Window top)
{
    // The top-level window is tested before the search for its client, which spares hidden ones a
    // walk through their subtree; shownClient then tests the client itself.
    XWindowAttributes attributes{};
    if (!showsPixels(connection, top, attributes))
        return std::nullopt;
    return shownClient(connection, descendantWithWmState(connection, top).value_or(top));
}

} // namespace

std::optional<ShownClient> shownClient(Connection& connection, Window client)
{
    XWindowAttributes own{};
    if (!connection.isAlive() || !showsPixels(connection, client, own))
        return std::nullopt;
    // Where the client lies on the root: its frame's position plus its place in the frame.
    const std::optional<RootPosition> position = rootPosition(connection, client);
    if (!position)
        return std::nullopt;
    return ShownClient{client, Geometry{position->x, position->y, own.width, own.height, own.border_width},
                       own.depth};
}

std::optional<ShownClient> otherClientAt(Connection& connection, int rootX, int rootY)
{
    const std::vector<Window> tops = childrenOf(connection, connection.root());
    for (auto top = tops.rbegin(); top != tops.rend() && connection.isAlive(); ++top) {
        const std::optional<ShownClient> shown = shownClientIn(connection, *top);
        // The process id costs another round trip, so it is read only for a window that holds the
        // point. When that window is ours, the search goes on to the ones beneath.
        if (shown && holds(shown->geometry, rootX, rootY) && !isOurs(connection, shown->window))
            return shown;
    }
    return std::nullopt;
}

std::optional<ShownClient> ownClientOver(Connection& connection, const Geometry& area)
{
    // The shared area in pixels. Spans 0 to 100 and 60 to 160 share min(100, 160) - max(0, 60) =
    // 40. Both sides must be positive on their own, because two negative ones, from windows apart
    // in both directions, would multiply to a positive area.
    const auto overlap = [&](const Geometry& window) {
        const int width = std::min(area.rootX + area.widthPixels, window.rootX + window.widthPixels) -
                          std::max(area.rootX, window.rootX);
        const int height = std::min(area.rootY + area.heightPixels, window.rootY + window.heightPixels) -
                           std::max(area.rootY, window.rootY);
        return width > 0 && height > 0 ? static_cast<long>(width) * height : 0L;
    };
    std::optional<ShownClient> best;
    for (const Window top : childrenOf(connection, connection.root())) {
        const std::optional<ShownClient> shown = shownClientIn(connection, top);
        // Only a larger overlap replaces the best so far, so on a tie the window lower in the
        // stacking order stays.
        if (shown && isOurs(connection, shown->window) && overlap(shown->geometry) > 0 &&
            (!best || overlap(shown->geometry) > overlap(best->geometry)))
            best = shown;
    }
    return best;
}

FrameExtents frameExtents(Connection& connection, Window client)
{
    const auto extents = cardinals(connection, client, "_NET_FRAME_EXTENTS");
    if (!extents || extents->size() < 4)
        return {};
    // The property holds left, right, top and bottom in this order, which is also the order of the
    // fields in FrameExtents.
    const auto side = [&](std::size_t i) { return static_cast<int>((*extents)[i]); };
    return {side(0), side(1), side(2), side(3)};
}

} // namespace x11
