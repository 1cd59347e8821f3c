#pragma once
// What the process's environment says about the desktop session it runs in, and what the
// programs make of it: both are X11 clients, on an X11 session or on a Wayland session's
// Xwayland, and they cannot work without an X server.

#include <optional>
#include <string>

struct SessionEnvironment {
    std::string waylandDisplay; // $WAYLAND_DISPLAY
    std::string sessionType;    // $XDG_SESSION_TYPE
    std::string display;        // $DISPLAY
    std::string qtPlatform;     // $QT_QPA_PLATFORM: the toolkit's platform, when the user chose one

    static SessionEnvironment ofThisProcess();

    // A Wayland compositor's socket is named, or the login says the session is Wayland's.
    bool isWayland() const;
};

enum class XServerAnswer { Answers, DoesNotAnswer };

struct SessionChoice {
    // Why the programs cannot work here, in a sentence for standard error; nullopt when they can.
    std::optional<std::string> refusal;
    // Whether the toolkit must be put on its X11 (xcb) platform: in a Wayland session it would
    // otherwise make Wayland windows, which no X client can find or read.
    bool forceXcb = false;
};

// The choice for an environment and what its X display (the one $DISPLAY names) did when it was
// opened; an unnamed display counts as one that does not answer.
SessionChoice chooseSession(const SessionEnvironment& environment, XServerAnswer answer);
