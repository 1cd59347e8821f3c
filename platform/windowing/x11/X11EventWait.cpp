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
    m_connection.takeEvents();
    for (const auto& [window, mask] : m_interests)
        m_connection.listen(window, mask);
}

EventWait::~EventWait()
{
    for (const auto& [window, mask] : m_interests)
        m_connection.stopListening(window, mask);
    if (m_connection.isAlive())
        XFlush(m_connection.display());
}

bool EventWait::until(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done)
{
    for (;;) {
        // What has arrived is taken before the look, which sees its effect; what arrives while
        // it looks may be a change that it missed, so that is looked at again before any sleep.
        m_connection.takeEvents();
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
