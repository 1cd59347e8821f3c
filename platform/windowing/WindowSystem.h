#pragma once
// Other programs' top-level windows: finding one by its title, raising it, measuring and moving it.
//
// A window's handle carries its X window id (windowHandleOfId, windowIdOf); the null handle names
// no window. The calls work on the process's one connection to the X display that $DISPLAY names,
// opened on first use, and run on the thread that uses the window system. None of them ends the
// program or throws: a window that has gone, a display that cannot be reached or a request that
// the server refuses makes the call return null or false and leaves the windows as they are. If
// the connection to the X server breaks, Xlib prints a line on standard error, and every call from
// then on fails the same quiet way.

#include "wintypes/WinTypes.h" // HWND, RECT

// The calls keep the names the grabber knows them by, which the player's own window services
// (docview/WindowServices.h) share for its windows; the namespace keeps the two apart in a
// program that links both, and the grabber names the calls it uses at the top of its files.
namespace windowing {

// The topmost top-level client window whose title (_NET_WM_NAME, else WM_NAME) equals
// windowName, ASCII letters compared without regard to case and other UTF-8 bytes as they are.
// X windows have no class names here: className must be null, and any other value, like a null
// windowName, finds nothing. Returns null when no window matches.
HWND FindWindowA(const char* className, const char* windowName);

// Puts the window on top of the stacking order. With a window manager the window is activated the
// way a pager asks for it, which managers grant whatever program has the focus; the call returns
// once the window is on top, or after a bounded wait of a fifth of a second. False when no window
// manager had put it on top by then, as well as when the window has gone.
bool BringWindowToTop(HWND window);

// Whether the window still exists (a closed window, or one whose program has ended, does not).
bool IsWindow(HWND window);

// Whether the window is shown: mapped, with every window around it, so that a window manager has
// taken it and framed it.
bool IsWindowVisible(HWND window);

// The client area: left and top 0, right and bottom its width and height in pixels.
bool GetClientRect(HWND window, RECT* rect);

// The window's drawable area on the screen: left and top in screen pixels, right and bottom
// exclusive. Works on any window, a child window of this program's as well as another program's
// top-level window.
bool GetScreenRect(HWND window, RECT* rect);

// The window's outer rectangle on the screen, the window manager's frame included: left and top
// in screen pixels, right and bottom exclusive.
bool GetWindowRect(HWND window, RECT* rect);

// Moves and resizes the window so that its outer rectangle, the window manager's frame included,
// is (x, y, width, height) in screen pixels; the client area then starts at x and y plus the
// frame's left and top. A window that advertises a fixed size may keep it. The X server always
// repaints what the move exposes, so repaint changes nothing. False when the window is not there
// (at the size its hints allow) after the same bounded wait, as well as when it has gone.
bool MoveWindow(HWND window, int x, int y, int width, int height, bool repaint);

// Asks the window manager, before a window of this program is first shown, which frame it will
// put around it, so that the toolkit knows the window's outer size in advance (the answer arrives
// as the window's _NET_FRAME_EXTENTS property). Waits two seconds at most; false without
// a window manager or when it does not answer. When it answers, frame (if given) receives the
// frame's width on each side.
bool RequestFrameExtents(HWND window, RECT* frame = nullptr);

} // namespace windowing
