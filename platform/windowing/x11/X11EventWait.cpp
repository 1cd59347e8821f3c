#include "X11EventWait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace x11 {

EventWait::EventWait(Connection& connection, std::initializer_list<Interest> interests)
    : m_connection(connection), m_interests(interests)
{
    if (!m_connection.isAlive())
        return;
    dropQueuedEvents();
    for (const auto& [window, mask] : m_interests)
        XSelectInput(m_connection.display(), window, mask);
}

// Our connection selects nothing else on these windows, so no mask is what was there before.
EventWait::~EventWait()
{
    if (!m_connection.isAlive())
        return;
    for (const auto& interest : m_interests)
        XSelectInput(m_connection.display(), interest.first, NoEventMask);
    XFlush(m_connection.display());
}

bool EventWait::until(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done)
{
    for (;;) {
        // What has arrived is dropped before the look, which sees its effect; what arrives while
        // it looks may be a change that it missed, so that is looked at again before any sleep.
        dropQueuedEvents();
        if (!m_connection.isAlive())
            return false;
        if (done())
            return true;
        if (!m_connection.isAlive() || std::chrono::steady_clock::now() >= deadline)
            return false;
        if (XPending(m_connection.display()) == 0 && !sleepOnSocket(deadline))
            return false;
    }
}

void EventWait::dropQueuedEvents()
{
    Display* display = m_connection.display();
    // XPending flushes our requests and reads what the socket holds, without blocking.
    while (m_connection.isAlive() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

// False when the socket cannot be waited on, which no later look would change.
bool EventWait::sleepOnSocket(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd socket{ConnectionNumber(m_connection.display()), POLLIN, 0};
    const int timeoutMs = static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
    // An interrupted sleep is only an early look.
    return poll(&socket, 1, timeoutMs) >= 0 || errno == EINTR;
}

} // namespace x11
