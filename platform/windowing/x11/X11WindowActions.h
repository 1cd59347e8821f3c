#pragma once
// Changing other programs' top-level windows: raising and moving them, through the window manager
// when one runs, so that its rules (focus stealing, placement, size hints) are kept.
//
// Both return once the server has taken the request and the change can be seen, or after a short
// bounded wait (kWindowManagerWaitMs) when a window manager handles it more slowly or not at all;
// they sleep until the X events that tell of the change arrive (X11EventWait.h). They read back
// what happened: true when the change can be seen by then, false when the window manager had not
// made it by the end of the wait (one that makes it later still does), the window has gone or the
// server refused.

#include "X11Connection.h"
#include "X11Windows.h"

#include <optional>

namespace x11 {

constexpr int kWindowManagerWaitMs = 200;

// Puts the window's top-level frame on top of the stacking order. With an EWMH window manager the
// window is also activated as a pager would ask for it, which managers grant even to a program
// that does not have the focus; then this waits until no managed window overlaps it from above.
// A managed window that is already active with no managed window over it is left as it is.
bool raiseToTop(Connection& connection, Window window);

// The window last raised by raiseToTop, None before the first raise. A server whose stacking
// cannot be seen in its pixels (rootless Xwayland, X11ScreenReader.h) reads it as the one on top,
// whatever the window manager made of the raise.
Window lastRaisedWindow();

struct OuterRect {
    int x = 0;
    int y = 0;
    int widthPixels = 0;
    int heightPixels = 0;
};

// Moves and resizes the window so that its outer rectangle, the window manager's frame included,
// is the one given; without a window manager the outer rectangle is the window with its border.
// A window whose size hints bound its size counts as moved at the size nearest the one asked for
// within them, which is what managers give it.
bool moveOuterRect(Connection& connection, Window window, const OuterRect& outer);

// Asks the window manager for the frame it will put around a window that is not shown yet
// (_NET_REQUEST_FRAME_EXTENTS) and waits briefly until it has answered by setting the window's
// _NET_FRAME_EXTENTS; the frame it answered. nullopt without a manager or when it does not
// answer in time.
std::optional<FrameExtents> requestFrameExtents(Connection& connection, Window window);

} // namespace x11
