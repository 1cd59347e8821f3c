#pragma once
// Keeping a window on top of the others for a while: it is raised again when another window has
// come to lie over it, and only then.
//
// The keeper hears every change to the stacking of the screen's top-level windows from the X
// server's events and keeps the stacking it was told (x11/X11Stacking.h), so that looking at it
// costs no round trip. A loop waits until the window system's descriptor is readable, which it is
// as soon as the server has told of something, and then calls keep(); nothing is looked at in
// between. A raise goes through the window manager as BringWindowToTop's does, and what it
// achieved is read back from the stacking the server tells afterwards: a manager may keep another
// window above (one the user asked to stay on top) or not grant the raise at all. The windows that
// still lie over the kept one after a raise, and those that lie over it when the keeper starts
// (it is made right after a raise), are left there until a window that did not lie over it comes
// over it, so that a manager that holds a window on top does not have the keeper raise in a loop.
//
// On the thread that uses the window system, like every call there.

#include "wintypes/WinTypes.h"

#include <memory>
#include <vector>

namespace windowing {

class TopmostKeeper {
public:
    explicit TopmostKeeper(HWND window);
    ~TopmostKeeper();
    TopmostKeeper(const TopmostKeeper&) = delete;
    TopmostKeeper& operator=(const TopmostKeeper&) = delete;

    // Readable whenever the server has sent something to the window system; -1 without a
    // connection to it.
    int descriptor() const;

    struct Kept {
        // The top-level windows (a managed window's frame, or the window itself) that the server
        // told of since the last call, in the order told.
        std::vector<HWND> heard;
        // Whether the window was raised in this call, and the top-level windows that lie over it
        // now, after the raise.
        bool raised = false;
        std::vector<HWND> over;
        // False once the connection has broken: nothing is heard from then on.
        bool listening = true;
    };

    // Takes in what the server has told since the last call and raises the window when a window
    // that did not lie over it now does. Never waits for the server, except for a raise.
    Kept keep();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace windowing
