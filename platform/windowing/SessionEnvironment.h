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

// How the desktop's scale reaches the toolkit. The programs draw in the screen's own pixels at
// every scale (a movie's pixel is a screen pixel; the grabber's arithmetic is in real pixels),
// so the toolkit's own scaling stays off and the scale reaches it as a resolution, which its
// fonts and metrics follow: the X resources' Xft.dpi as it is, and a scale factor the user set
// for the toolkit (QT_SCALE_FACTOR) as that resolution times the factor.
struct ScaleChoice {
    // The toolkit's font resolution to set (QT_FONT_DPI); nullopt leaves it as it is.
    std::optional<int> fontDotsPerInch;
};

// qtScaleFactor and qtFontDpi are the variables' text ("" when unset); xftDotsPerInch is the
// X resources' Xft.dpi, nullopt without one. A resolution the user set stays theirs; a factor
// that is not a positive number is dropped, as the toolkit would ignore it.
ScaleChoice chooseScale(const std::string& qtScaleFactor, const std::string& qtFontDpi,
                        std::optional<double> xftDotsPerInch);

// Xft.dpi from the text of the X resources (XResourceManagerString), nullopt when it is not
// there or not a positive number.
std::optional<double> xftDotsPerInchIn(const std::string& resources);

// The choice for an environment and what its X display (the one $DISPLAY names) did when it was
// opened; an unnamed display counts as one that does not answer.
SessionChoice chooseSession(const SessionEnvironment& environment, XServerAnswer answer);
