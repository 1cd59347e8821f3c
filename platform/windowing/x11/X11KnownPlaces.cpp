#include "X11KnownPlaces.h"

#include <algorithm>
#include <optional>

namespace x11 {

namespace {

constexpr long kStructure = StructureNotifyMask;
// A chain read again differs only when a window was reparented while it was read.
constexpr int kChainReadings = 3;

// The window and its ancestors below the root, innermost first; nullopt when one has gone.
std::optional<std::vector<Window>> ancestry(Connection& connection, Window window)
{
    std::vector<Window> chain;
    while (connection.isAlive() && window != connection.root()) {
        chain.push_back(window);
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(connection.display(), window, &root, &parent, &children, &count) == 0)
            return std::nullopt;
        XFree(children);
        window = parent;
    }
    if (!connection.isAlive())
        return std::nullopt;
    return chain;
}

// The window an event tells of, when it can change where the windows in and below it lie.
std::optional<Window> placeChangeOf(const XEvent& event)
{
    switch (event.type) {
    case ConfigureNotify:
        return event.xconfigure.window;
    case ReparentNotify:
        return event.xreparent.window;
    case GravityNotify:
        return event.xgravity.window;
    case DestroyNotify:
        return event.xdestroywindow.window;
    default:
        return std::nullopt;
    }
}

} // namespace

KnownPlaces::KnownPlaces(Connection& connection) : m_connection(connection)
{
    m_connection.addListener(*this);
}

// The places go with their connection, which stops hearing everything as it closes.
KnownPlaces::~KnownPlaces()
{
    m_connection.removeListener(*this);
}

std::optional<Geometry> KnownPlaces::geometry(Window window)
{
    m_connection.takeEvents();
    Entry& entry = m_entries[window];
    if (!entry.geometry && !track(window, entry))
        return std::nullopt;
    return entry.geometry;
}

unsigned long KnownPlaces::stamp(Window window) const
{
    const auto found = m_entries.find(window);
    return found == m_entries.end() ? 0 : found->second.stamp;
}

bool KnownPlaces::track(Window window, Entry& entry)
{
    if (entry.chain.empty() && !hearChain(window, entry))
        return false;
    entry.geometry = x11::geometry(m_connection, window);
    return entry.geometry.has_value();
}

// The events are heard from before the geometry is asked, so that no change after the answer goes
// unheard; the chain is read again once it is heard, as a reparenting in between would otherwise
// leave an ancestor unheard. A move or a resize leaves the chain as it was.
bool KnownPlaces::hearChain(Window window, Entry& entry)
{
    for (int reading = 0; reading < kChainReadings; ++reading) {
        const std::optional<std::vector<Window>> chain = ancestry(m_connection, window);
        if (!chain || chain->empty())
            break;
        if (*chain == entry.chain)
            return true;
        listenTo(entry, *chain);
    }
    listenTo(entry, {});
    return false;
}

void KnownPlaces::listenTo(Entry& entry, const std::vector<Window>& chain)
{
    for (const Window window : chain)
        m_connection.listen(window, kStructure);
    for (const Window window : entry.chain)
        m_connection.stopListening(window, kStructure);
    entry.chain = chain;
}

void KnownPlaces::heard(const XEvent& event)
{
    const std::optional<Window> changed = placeChangeOf(event);
    if (!changed)
        return;
    for (auto& [window, entry] : m_entries) {
        if (std::find(entry.chain.begin(), entry.chain.end(), *changed) == entry.chain.end())
            continue;
        entry.geometry.reset();
        ++entry.stamp;
        // A window that has gone, or moved to another parent, has another chain, if any: it is
        // read again at the next question.
        if (event.type == DestroyNotify || event.type == ReparentNotify)
            listenTo(entry, {});
    }
}

} // namespace x11
