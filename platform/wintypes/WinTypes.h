#pragma once
// The window handle and the geometry records that every layer speaking of windows shares: the
// player's own windows (window/), and the window system that names any program's windows for the
// frame grabber (windowing/, forms/).
//
// A handle is opaque, as the programs' original window system made it: only the layer that gave
// one out knows what it stands for, and a handle is only ever given back to that layer. The
// player's windows hand out handles that point at their MessageWindow; the window system names a
// window by its X window id, carried in the handle's bits (windowHandleOfId, windowIdOf). A null
// handle names no window.

#include <cstdint>

struct HWND__;
using HWND = HWND__*;

struct POINT {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// A window system handle for an X window id (0 gives the null handle), and back. X ids have at
// most 29 bits, so every id fits a handle.
inline HWND windowHandleOfId(std::uintptr_t windowId)
{
    return reinterpret_cast<HWND>(windowId);
}

inline std::uintptr_t windowIdOf(HWND window)
{
    return reinterpret_cast<std::uintptr_t>(window);
}
