#include "SessionEnvironment.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

const char* const kWaylandConsequence =
    ", where a program cannot read other windows' pixels and would save black frames; "
    "log in to an X11 (Xorg) session instead";

} // namespace

SessionEnvironment SessionEnvironment::ofThisProcess()
{
    return {variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE"), variable("DISPLAY")};
}

std::optional<std::string> sessionProblem(const SessionEnvironment& environment)
{
    // Under Wayland an X server (Xwayland) may well answer on $DISPLAY, but it shows its own
    // clients only: the pixels of every native window would read as black.
    if (!environment.waylandDisplay.empty())
        return "needs an X11 session: this is a Wayland session (WAYLAND_DISPLAY is set)" +
               std::string(kWaylandConsequence);
    if (lowerCase(environment.sessionType) == "wayland")
        return "needs an X11 session: this is a Wayland session (XDG_SESSION_TYPE is wayland)" +
               std::string(kWaylandConsequence);
    if (environment.display.empty())
        return std::string("needs an X11 session: no X display is named (DISPLAY is not set)");
    return std::nullopt;
}
