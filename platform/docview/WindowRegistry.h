#pragma once
// The handles of the shell's windows, and the style words each was created with.
//
// A handle is the address of the window's QWidget; a MessageWindow's handle() is the same value,
// so the movie toolbox and the shell name a view alike. A handle is live from add() until the
// widget is removed or destroyed; a dead handle is never mistaken for a live one, because lookups
// go through the registry and not through the pointer.
//
// Threading: GUI thread only.

#include "WindowServices.h"

#include <QPointer>
#include <QWidget>

class WindowRegistry {
public:
    // The desktop's handle: no widget stands behind it, its rectangle is the primary screen.
    static HWND desktopHandle();

    static HWND add(QWidget* window, DWORD style, DWORD exStyle);
    static void remove(QWidget* window);

    static HWND handleOf(const QWidget* window);
    // The live widget behind a handle, or nullptr (also for the desktop's handle).
    static QWidget* widgetFor(HWND window);
    static bool contains(HWND window);

    static DWORD style(HWND window);
    static DWORD exStyle(HWND window);
    static void setStyle(HWND window, DWORD style);

    // The window manager's frame (left, top, right, bottom) around a top-level window of this
    // style, as a framed window of ours with that style reports it, else as any framed window of
    // ours does; zero while none is framed, and always zero without a manager.
    static QMargins managerFrame(DWORD style);
};
