#pragma once
// What the process's environment says about the desktop session it runs in.

#include <optional>
#include <string>

struct SessionEnvironment {
    std::string waylandDisplay; // $WAYLAND_DISPLAY
    std::string sessionType;    // $XDG_SESSION_TYPE
    std::string display;        // $DISPLAY

    static SessionEnvironment ofThisProcess();
};

// Why, judging by the environment alone, screen pixels cannot be read through X11 in this session
// (a Wayland session, or no X display named); nullopt when nothing speaks against it.
std::optional<std::string> sessionProblem(const SessionEnvironment& environment);
