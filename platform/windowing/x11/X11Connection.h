#pragma once
// A connection to an X server, and the trap that turns X errors into results.
//
// Xlib's own error handler prints the error and ends the program. The window-system calls must
// instead fail quietly (a window that has gone, a server that refuses a request), so every
// connection made here routes its errors to the trap that is set while the request runs; an error
// that arrives while no trap is set is dropped. Errors of other connections in the process (the
// toolkit's own) still go to whatever handler was installed before ours.
//
// A broken connection (the server has gone away or the socket failed) is not an error event:
// Xlib calls the process-wide I/O error handler and then the connection's exit handler, and
// both of Xlib's own end the program. Ours print one line on standard error and return, which
// leaves the connection marked lost; from then on every call on it fails quietly. I/O errors of
// other connections still go to the handler installed before ours. The toolkit's own connection
// to that server breaks at the same moment, and what the toolkit does then is its own affair
// (Qt ends the program).
//
// Everything here runs on one thread, the one that uses the window system.

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace x11 {

class Connection {
public:
    // The process's one connection, to the display that $DISPLAY names, opened on first use.
    // nullptr while it cannot be opened (it is tried again on the next use) and once it is lost.
    static Connection* processWide();

    // A connection of its own to the named display (nullptr: $DISPLAY); nullptr when it cannot
    // be opened.
    static std::unique_ptr<Connection> open(const char* displayName);

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return m_display.get(); }
    Window root() const { return DefaultRootWindow(m_display.get()); }
    int screenWidthPixels() const { return DisplayWidth(m_display.get(), DefaultScreen(m_display.get())); }
    int screenHeightPixels() const { return DisplayHeight(m_display.get(), DefaultScreen(m_display.get())); }

    // The atom of that name, created on the server when it does not exist yet.
    Atom atom(const char* name);

    // False once the connection to the server has broken; nothing may be sent on it then.
    bool isAlive() const { return !m_lost; }

private:
    explicit Connection(Display* display);
    static void onConnectionLost(Display* display, void* connection);

    struct DisplayCloser {
        void operator()(Display* display) const;
    };
    std::unique_ptr<Display, DisplayCloser> m_display;
    std::unordered_map<std::string, Atom> m_atoms;
    bool m_lost = false;
};

// Catches the errors of every request sent on the connection while it exists. Traps may nest;
// the innermost one gets the error.
class ErrorTrap {
public:
    explicit ErrorTrap(Connection& connection);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits until the server has handled every request sent since the trap was set, and says
    // whether all of them succeeded and the connection is still alive.
    bool succeeded();
    // The same without waiting, right after a request that waited for its reply: the server
    // answers in order, so the errors of every request before that one have arrived by then.
    bool succeededUpToReply() const;
    // The error code of the first failed request (BadWindow, BadMatch, ...), Success when none.
    int firstErrorCode() const { return m_errorCode; }

private:
    friend int recordError(Display* display, XErrorEvent* event);

    Connection& m_connection;
    unsigned long m_firstSerial;
    int m_errorCode = Success;
};

} // namespace x11
