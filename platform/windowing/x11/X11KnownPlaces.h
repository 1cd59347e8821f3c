#pragma once
// Where windows lie as the X server last told: their geometry, kept from the events that tell of
// a change instead of asked again at every question.
//
// The first question about a window asks the server for its ancestors and its geometry, and from
// then on the connection hears the structure events of the window and of each ancestor below the
// root. An event that can change where the window lies (a move or a resize of it or of an
// ancestor, a reparenting, a move by gravity, its destruction) makes the next question ask again;
// between such events a question costs no round trip, only a look at what has arrived
// (Connection::takeEvents). A change the server has made but not yet told is not seen: a caller
// that must see what its own request did asks the server (geometry() in X11Windows.h).
//
// Each change told counts in the window's stamp, so that a caller can tell whether its place
// changed between two moments; a request that waited for a reply in between brings the events the
// server sent before it.

#include "X11Connection.h"
#include "X11Windows.h"

#include <optional>
#include <unordered_map>
#include <vector>

namespace x11 {

class KnownPlaces : public EventListener {
public:
    explicit KnownPlaces(Connection& connection);
    ~KnownPlaces() override;
    KnownPlaces(const KnownPlaces&) = delete;
    KnownPlaces& operator=(const KnownPlaces&) = delete;

    // The window's geometry as last told; nullopt when it has gone or cannot be asked. The caller
    // holds an ErrorTrap.
    std::optional<Geometry> geometry(Window window);

    // The changes told of the window's place so far (0 for a window not asked about).
    unsigned long stamp(Window window) const;

    void heard(const XEvent& event) override;

private:
    struct Entry {
        std::vector<Window> chain; // the window and its ancestors below the root, listened to
        std::optional<Geometry> geometry;
        unsigned long stamp = 0;
    };

    bool track(Window window, Entry& entry);
    bool hearChain(Window window, Entry& entry);
    void listenTo(Entry& entry, const std::vector<Window>& chain);

    Connection& m_connection;
    std::unordered_map<Window, Entry> m_entries;
};

} // namespace x11
