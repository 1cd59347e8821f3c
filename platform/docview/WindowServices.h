#pragma once
// The window-system queries and commands the player makes on its own windows.
//
// A handle names one of the windows the shell registered (WindowRegistry.h): a main window, a
// view or a dialog. Every function accepts a dead or null handle and then fails quietly (returns
// 0, FALSE or an empty text), as the player expects of its window system.
//
// Geometry: a top-level window's window rectangle is its outer rectangle on the screen, the
// window manager's frame included (zero without a manager); its client rectangle is the area
// below the menu bar, where the view lies. A view's client rectangle lies inside its sunken edge.
// The frame a window manager puts around our windows is learnt from Qt, which reads it from the
// X server (_NET_FRAME_EXTENTS) once a window has been framed; until then it counts as zero, and
// since AdjustWindowRectEx and SetWindowPos use the same figure, a size computed with one and set
// with the other still gives the intended client area.
//
// Threading: GUI thread only.

#include "window/WindowTypes.h"

#include <cstdint>

using BOOL = int;
using DWORD = std::uint32_t;
using LONG = std::int32_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_CAPTION = WS_BORDER | WS_DLGFRAME;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// Extended styles.
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;

// GetWindowLong indexes.
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;

// GetSystemMetrics indexes.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CYMENU = 15;

// SetWindowPos flags.
inline constexpr std::uint32_t SWP_NOSIZE = 0x0001;
inline constexpr std::uint32_t SWP_NOMOVE = 0x0002;
inline constexpr std::uint32_t SWP_NOZORDER = 0x0004;

// The width of the sunken edge that WS_EX_CLIENTEDGE draws inside a window, on each side.
inline constexpr int kClientEdgePixels = 2;

// Copies the window's text into buffer (at most maxCount - 1 bytes and a terminator, cut at a
// character boundary); returns the bytes copied. Texts are UTF-8.
int GetWindowText(HWND window, char* buffer, int maxCount);
BOOL SetWindowText(HWND window, const char* text);

// The window's parent: for a view, its main window; none for a top-level window.
HWND GetParent(HWND window);
BOOL GetWindowRect(HWND window, RECT* rect); // screen coordinates
BOOL GetClientRect(HWND window, RECT* rect); // left and top are 0
LONG GetWindowLong(HWND window, int index);  // GWL_STYLE or GWL_EXSTYLE; 0 otherwise
BOOL IsWindow(HWND window);

// The desktop: a handle whose window rectangle is the whole primary screen.
HWND GetDesktopWindow();
// The top-level window of ours that has the keyboard focus, or none.
HWND GetActiveWindow();

// SM_CXSCREEN, SM_CYSCREEN: the primary screen. SM_CYMENU: the height of a one-line menu bar.
// SM_CYCAPTION: the window manager's title bar, its top frame less its side frame; 0 without a
// manager. Other indexes give 0.
int GetSystemMetrics(int index);

// Grows a client rectangle into the window rectangle of a window of this style: the manager's
// frame for a captioned or bordered window, one menu bar when hasMenu, and the sunken edge for
// WS_EX_CLIENTEDGE.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL hasMenu, DWORD exStyle);

// Moves and sizes a window; cx and cy are the outer size for a top-level window (frame included)
// and the window's own size for a child. A window without WS_THICKFRAME keeps advertising the new
// size as its fixed size, so that the window manager offers no resizing. Stacking order is never
// changed: insertAfter is not used, and the player always passes SWP_NOZORDER.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, std::uint32_t flags);
