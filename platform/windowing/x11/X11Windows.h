#pragma once
// Questions about windows on the X server: which top-level client windows there are, what they
// are called, where they are and what frames them.
//
// A client window is the one a program made for its top-level window. Under a window manager it
// sits inside the manager's frame, a child of the root; without one it is a child of the root
// itself. Every function fails soft: a window that has gone, or a connection that has broken,
// reads as absent. The caller holds an ErrorTrap, so that no error ends the program.

#include "X11Connection.h"

#include <optional>
#include <string_view>
#include <vector>

namespace x11 {

// Whether an EWMH window manager runs: the root names a check window that names itself.
bool windowManagerRuns(Connection& connection);

// The top-level client windows, topmost first. With a window manager that keeps a client list,
// its list (in stacking order when it keeps one); otherwise the root's viewable children, each
// replaced by the client it holds, found as xprop finds it: the child itself when it has
// WM_STATE, else its first descendant with WM_STATE, else the child itself (which is what a
// client is when no window manager sets WM_STATE).
std::vector<Window> topLevelClients(Connection& connection);

// The topmost client whose title equals wanted, ASCII letters compared without regard to case
// and every other byte of the UTF-8 texts as it is; 0 when there is none.
Window findClientByTitle(Connection& connection, std::string_view wanted);

// Whether the window is mapped and all its ancestors are: under a window manager, a client
// that the manager has taken and shows.
bool isViewable(Connection& connection, Window window);

// Whether the window manager lists the window among its clients.
bool isManagedClient(Connection& connection, Window window);

struct Geometry {
    // The drawable area's top-left corner in root coordinates (inside the X border).
    int rootX = 0;
    int rootY = 0;
    int widthPixels = 0;
    int heightPixels = 0;
    int borderWidthPixels = 0;
};
std::optional<Geometry> geometry(Connection& connection, Window window);

// Whether the point (root coordinates) lies in the drawable area.
bool holds(const Geometry& area, int rootX, int rootY);

// The parts of the geometry that cost one round trip each: whether the window exists, and where
// its drawable area's top-left corner lies in root coordinates.
bool exists(Connection& connection, Window window);
struct RootPosition {
    int x = 0;
    int y = 0;
};
std::optional<RootPosition> rootPosition(Connection& connection, Window window);

// The window's ancestor that is a child of the root (the manager's frame, or the window itself
// when it is a child of the root); nullopt for the root and for a window that has gone.
std::optional<Window> topLevelAncestor(Connection& connection, Window window);

struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};
// The window manager's frame around a client (_NET_FRAME_EXTENTS); zero without one.
FrameExtents frameExtents(Connection& connection, Window client);

// A top-level client window that another process shows, where its drawable area lies, and its
// depth (a read of it in another depth than the screen's is refused).
struct ShownClient {
    Window window = None;
    Geometry geometry;
    int depth = 0;
};
// The topmost shown client window whose drawable area holds the point (root coordinates), in the
// server's own stacking order of the root's children, each replaced by the client it holds as in
// topLevelClients; the windows of this process (by _NET_WM_PID) are passed over, and so are
// input-only windows. nullopt when no window holds the point.
std::optional<ShownClient> otherClientAt(Connection& connection, int rootX, int rootY);
// The shown client window of this process that covers most of the area (root coordinates): a
// box of ours that has not yet gone from the screen covers less of a viewport than the window
// that holds it.
std::optional<ShownClient> ownClientOver(Connection& connection, const Geometry& area);
// The client window where it lies, when it is shown and shows something.
std::optional<ShownClient> shownClient(Connection& connection, Window client);

// The window's children, bottom of the stacking order first; empty when the window has gone.
std::vector<Window> childrenOf(Connection& connection, Window window);

} // namespace x11
