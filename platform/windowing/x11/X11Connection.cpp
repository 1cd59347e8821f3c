#include "X11Connection.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace x11 {

namespace {

// The traps in force, innermost last, and the displays of our connections.
std::vector<ErrorTrap*> activeTraps;
std::vector<Display*> ourDisplays;
// The handlers that were installed before ours: the toolkit's, or Xlib's defaults.
XErrorHandler earlierHandler = nullptr;
XIOErrorHandler earlierIoHandler = nullptr;

bool isOurs(Display* display)
{
    return std::find(ourDisplays.begin(), ourDisplays.end(), display) != ourDisplays.end();
}

} // namespace

int recordError(Display* display, XErrorEvent* event)
{
    for (auto trap = activeTraps.rbegin(); trap != activeTraps.rend(); ++trap) {
        if ((*trap)->m_connection.display() == display && event->serial >= (*trap)->m_firstSerial) {
            if ((*trap)->m_errorCode == Success)
                (*trap)->m_errorCode = event->error_code;
            return 0;
        }
    }
    if (isOurs(display) || earlierHandler == nullptr)
        return 0;
    return earlierHandler(display, event);
}

namespace {

// Xlib's own handler, and the toolkit's, end the program; for our connections the exit handler
// takes over once this returns (Connection::onConnectionLost).
int reportBrokenConnection(Display* display)
{
    if (!isOurs(display))
        return earlierIoHandler ? earlierIoHandler(display) : 0;
    std::fprintf(stderr, "The connection to X display %s broke; window-system calls fail from now on.\n",
                 DisplayString(display));
    return 0;
}

// Ours are installed again whenever a trap is set, because a toolkit that opens its own Xlib
// connection later puts its own handlers in place of ours.
void installErrorHandlers()
{
    const XErrorHandler previous = XSetErrorHandler(recordError);
    if (previous != recordError)
        earlierHandler = previous;
    const XIOErrorHandler previousIo = XSetIOErrorHandler(reportBrokenConnection);
    if (previousIo != reportBrokenConnection)
        earlierIoHandler = previousIo;
}

std::unique_ptr<Connection>& processWideSlot()
{
    static std::unique_ptr<Connection> connection;
    return connection;
}

} // namespace

Connection* Connection::processWide()
{
    std::unique_ptr<Connection>& slot = processWideSlot();
    if (!slot)
        slot = open(nullptr);
    return slot && slot->isAlive() ? slot.get() : nullptr;
}

std::unique_ptr<Connection> Connection::open(const char* displayName)
{
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr)
        return nullptr;
    return std::unique_ptr<Connection>(new Connection(display));
}

Connection::Connection(Display* display) : m_display(display)
{
    ourDisplays.push_back(display);
    installErrorHandlers();
    XSetIOErrorExitHandler(display, onConnectionLost, this);
}

Connection::~Connection()
{
    ourDisplays.erase(std::remove(ourDisplays.begin(), ourDisplays.end(), m_display.get()),
                      ourDisplays.end());
}

void Connection::DisplayCloser::operator()(Display* display) const
{
    XCloseDisplay(display);
}

void Connection::onConnectionLost(Display*, void* connection)
{
    // Returning, rather than exiting as Xlib's own exit handler does, leaves the display marked
    // broken; Xlib then sends nothing more on it and every reply comes back empty.
    static_cast<Connection*>(connection)->m_lost = true;
}

Atom Connection::atom(const char* name)
{
    const auto known = m_atoms.find(name);
    if (known != m_atoms.end())
        return known->second;
    if (m_lost)
        return None;
    const Atom created = XInternAtom(m_display.get(), name, False);
    if (created != None)
        m_atoms.emplace(name, created);
    return created;
}

ErrorTrap::ErrorTrap(Connection& connection)
    : m_connection(connection), m_firstSerial(NextRequest(connection.display()))
{
    installErrorHandlers();
    activeTraps.push_back(this);
}

ErrorTrap::~ErrorTrap()
{
    activeTraps.erase(std::remove(activeTraps.begin(), activeTraps.end(), this), activeTraps.end());
}

bool ErrorTrap::succeeded()
{
    if (!m_connection.isAlive())
        return false;
    XSync(m_connection.display(), False);
    return m_connection.isAlive() && m_errorCode == Success;
}

bool ErrorTrap::succeededUpToReply() const
{
    return m_connection.isAlive() && m_errorCode == Success;
}

} // namespace x11
