#pragma once
// Whether the grabber's viewport really lies over the player's view, and what the grabber does
// when the window manager has put its windows elsewhere.
//
// The view is the player's client area below its menu bar, which is of the same toolkit as the
// grabber's own and so as tall. The activation layout places the main window so that its
// viewport is the view, at the view's size; then the grabber reads back where both lie on the
// screen (their X geometry, translated to the screen), waiting for the manager's answer under a
// deadline. While they differ it asks again: a move of its main window to the view; where
// the manager did not keep the size asked for (a tiling manager tiles the window), a showing as a
// floating dialog and another move; a raise of the player. When they still differ, every capture
// reads the player's view where it really is. Before each capture both are read again; a
// difference found then is met the same way for that capture, and a move is asked without
// waiting for it.
//
// With FORMS_TRACE set, each request and each finding goes to standard error (forms/Trace.h):
//
//   pairing [asked] [move by DX,DY to X,Y WxH]     (the client area's place and size asked for)
//   pairing [asked] [float]
//   pairing [asked] [raise the player]
//   pairing [differs] [viewport X,Y WxH, view X,Y WxH]
//   pairing [agrees] [X,Y WxH]
//   pairing [reading the view] [X,Y WxH]

#include "wintypes/WinTypes.h"

#include <optional>

class Form;
class PictureBox;

// A rectangle on the screen, in screen pixels.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const ScreenArea&) const = default;
};

// Where a copy reads: an area of a window, from its drawable area's corner.
struct CaptureSource {
    HWND window = nullptr;
    int x = 0;
    int y = 0;
};

class Pairing {
public:
    // The main window, its viewport and capture buffer, and the player's window.
    Pairing(Form& window, PictureBox& viewport, PictureBox& buffer);

    // Places the main window so that its viewport is the player's view: its client area a pixel
    // left of the view and a row taller, as wide as the view. Nothing when the player's window
    // has gone.
    void placeOverView(HWND player);

    // Reads back where the viewport and the view lie once the manager has answered, and asks again
    // while they differ; when they still do, captures read the view where it is, and the viewport
    // and the buffer take the view's size so that the bitmap is the same.
    void settle(HWND player);

    // Where the next capture reads: the viewport while it lies on the view, else the view itself.
    CaptureSource sourceForCapture(HWND player);

private:
    struct Reading {
        ScreenArea view;
        ScreenArea viewport;
        ScreenArea window; // the main window's client window, its menu bar included

        bool agrees() const { return viewport.x == view.x && viewport.y == view.y; }
    };

    std::optional<Reading> read(HWND player) const;
    enum class Until { Shown, Agreed };
    std::optional<Reading> waitFor(HWND player, Until until) const;
    void askMove(const Reading& reading);
    void traceDifference(const Reading& reading);
    void fitBuffersTo(const ScreenArea& view);

    Form& m_window;
    PictureBox& m_viewport;
    PictureBox& m_buffer;
    // The size of the main window's client window that placeOverView asked for.
    int m_askedWidth = 0;
    int m_askedHeight = 0;
    bool m_readingTheView = false;
};
