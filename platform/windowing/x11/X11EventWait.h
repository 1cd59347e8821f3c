#pragma once
// Waiting for another program or the window manager to change a window: for the X events that
// tell of the change, on our own connection, under a deadline.
//
// While a wait exists, the connection hears the events it names on the windows it names (it
// hears nothing on other programs' windows otherwise); until() sleeps on the connection's socket
// between looks. A look runs at the start and again after each batch of events that arrived, so
// a change that comes while it looks is looked at again. Events that arrive after the wait are
// dropped by the next one. On the thread that uses the window system, like every call here.

#include "X11Connection.h"

#include <chrono>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace x11 {

class EventWait {
public:
    // A window and the events (an Xlib event mask) that tell of a change to it.
    using Interest = std::pair<Window, long>;

    // Selects the events before the caller sends its request, so that none of its answers is
    // missed. A window that has gone makes an X error, which the caller's trap takes.
    EventWait(Connection& connection, std::initializer_list<Interest> interests);
    ~EventWait();
    EventWait(const EventWait&) = delete;
    EventWait& operator=(const EventWait&) = delete;

    // Returns true as soon as done() holds, false once the deadline has passed without it or
    // the connection has broken.
    bool until(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done);

private:
    void dropQueuedEvents();
    bool sleepOnSocket(std::chrono::steady_clock::time_point deadline);

    Connection& m_connection;
    std::vector<Interest> m_interests;
};

} // namespace x11
