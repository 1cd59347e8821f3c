#include "X11Stacking.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace x11 {

namespace {

struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

} // namespace

KnownStacking::KnownStacking(Connection& connection) : m_connection(connection)
{
    // Heard from before the reading, so that no change after it goes unheard.
    m_connection.listen(m_connection.root(), SubstructureNotifyMask);
    m_connection.addListener(*this);
    readAll();
}

KnownStacking::~KnownStacking()
{
    m_connection.removeListener(*this);
    m_connection.stopListening(m_connection.root(), SubstructureNotifyMask);
}

std::vector<KnownStacking::TopLevel>::iterator KnownStacking::find(Window window)
{
    return std::find_if(m_stack.begin(), m_stack.end(),
                        [&](const TopLevel& each) { return each.window == window; });
}

std::vector<KnownStacking::TopLevel>::const_iterator KnownStacking::find(Window window) const
{
    return std::find_if(m_stack.begin(), m_stack.end(),
                        [&](const TopLevel& each) { return each.window == window; });
}

bool KnownStacking::holds(Window window) const
{
    return find(window) != m_stack.end();
}

// Events with a lower serial were sent before the server read the children out, which already
// shows what they tell.
void KnownStacking::readAll()
{
    m_stack.clear();
    if (!m_connection.isAlive())
        return;
    m_connection.takeEvents();
    m_readSerial = NextRequest(m_connection.display());
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(m_connection.display(), m_connection.root(), &root, &parent, &children, &count) == 0)
        return;
    const std::unique_ptr<Window, XFreeDeleter> owned(children);
    for (unsigned int i = 0; i < count; ++i)
        readOne(children[i]);
}

// Asks the server where a top-level window lies and puts it on top of the ones known.
void KnownStacking::readOne(Window window)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(m_connection.display(), window, &attributes) == 0)
        return;
    if (const auto known = find(window); known != m_stack.end())
        m_stack.erase(known);
    const int border = attributes.border_width;
    m_stack.push_back(TopLevel{window, attributes.x, attributes.y, attributes.width + 2 * border,
                               attributes.height + 2 * border, attributes.map_state != IsUnmapped,
                               attributes.override_redirect != False});
}

// Puts the window right above below: at the bottom for None, on top for a window not known.
void KnownStacking::place(Window window, Window below)
{
    const auto known = find(window);
    if (known == m_stack.end())
        return;
    const TopLevel moved = *known;
    m_stack.erase(known);
    if (below == None) {
        m_stack.insert(m_stack.begin(), moved);
        return;
    }
    const auto under = find(below);
    m_stack.insert(under == m_stack.end() ? m_stack.end() : under + 1, moved);
}

void KnownStacking::noteChanged(Window window)
{
    if (std::find(m_changed.begin(), m_changed.end(), window) == m_changed.end())
        m_changed.push_back(window);
}

std::vector<Window> KnownStacking::takeChanged()
{
    return std::exchange(m_changed, {});
}

void KnownStacking::heard(const XEvent& event)
{
    // What another client sends as an event tells of nothing the server did.
    if (event.xany.window != m_connection.root() || event.xany.send_event || event.xany.serial < m_readSerial)
        return;
    switch (event.type) {
    case CreateNotify: {
        const XCreateWindowEvent& made = event.xcreatewindow;
        if (const auto known = find(made.window); known != m_stack.end())
            m_stack.erase(known);
        m_stack.push_back(TopLevel{made.window, made.x, made.y, made.width + 2 * made.border_width,
                                   made.height + 2 * made.border_width, false,
                                   made.override_redirect != False});
        noteChanged(made.window);
        break;
    }
    case DestroyNotify:
        if (const auto known = find(event.xdestroywindow.window); known != m_stack.end())
            m_stack.erase(known);
        noteChanged(event.xdestroywindow.window);
        break;
    case MapNotify:
    case UnmapNotify: {
        const Window window = event.type == MapNotify ? event.xmap.window : event.xunmap.window;
        auto known = find(window);
        if (known == m_stack.end() && event.type == MapNotify) {
            readOne(window);
            known = find(window);
        }
        if (known != m_stack.end()) {
            known->shown = event.type == MapNotify;
            if (event.type == MapNotify)
                known->popup = event.xmap.override_redirect != False;
        }
        noteChanged(window);
        break;
    }
    case ConfigureNotify: {
        const XConfigureEvent& configured = event.xconfigure;
        if (const auto known = find(configured.window); known != m_stack.end()) {
            *known = TopLevel{configured.window,
                              configured.x,
                              configured.y,
                              configured.width + 2 * configured.border_width,
                              configured.height + 2 * configured.border_width,
                              known->shown,
                              configured.override_redirect != False};
            place(configured.window, configured.above);
        }
        noteChanged(configured.window);
        break;
    }
    case ReparentNotify:
        if (event.xreparent.parent == m_connection.root())
            readOne(event.xreparent.window);
        else if (const auto known = find(event.xreparent.window); known != m_stack.end())
            m_stack.erase(known);
        noteChanged(event.xreparent.window);
        break;
    case CirculateNotify:
        // Circulated to the top: placed above a window that is not there, which is the top.
        place(event.xcirculate.window, event.xcirculate.place == PlaceOnTop ? event.xcirculate.window : None);
        noteChanged(event.xcirculate.window);
        break;
    case GravityNotify:
        if (const auto known = find(event.xgravity.window); known != m_stack.end()) {
            known->x = event.xgravity.x;
            known->y = event.xgravity.y;
        }
        noteChanged(event.xgravity.window);
        break;
    default:
        break;
    }
}

std::vector<Window> KnownStacking::windowsOver(Window top) const
{
    const auto mine = find(top);
    if (mine == m_stack.end() || !mine->shown)
        return {};
    std::vector<Window> over;
    for (auto above = mine + 1; above != m_stack.end(); ++above) {
        const bool overlaps =
            above->x < mine->x + mine->outerWidth && mine->x < above->x + above->outerWidth &&
            above->y < mine->y + mine->outerHeight && mine->y < above->y + above->outerHeight;
        if (above->shown && !above->popup && overlaps)
            over.push_back(above->window);
    }
    return over;
}

} // namespace x11
