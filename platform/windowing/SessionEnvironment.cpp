/*
 * Judges from environment variables whether the session can be used, and works out a font
 * resolution from scale settings. Only ofThisProcess reads the environment; the decisions work on
 * values handed to them, including whether the X server answered, so they depend on nothing but
 * their arguments.
 */
#include "SessionEnvironment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable and an empty one look the same to callers.
    return value ? value : "";
}

std::string lowerCase(std::string text)
{
    // Only ASCII letters change, so the locale has no influence.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// A positive, finite number that fills the whole text; nullopt for anything else.
std::optional<double> positiveNumber(const std::string& text)
{
    std::istringstream in(text);
    double value = 0;
    // Trailing white space is skipped before the end is tested: "1.5 " passes, while "1.5x" and an
    // empty text fail.
    if (!(in >> value) || !(in >> std::ws).eof() || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

std::string refusalWithoutServer(const SessionEnvironment& environment)
{
    const std::string where = environment.display.empty()
                                  ? "no X display is named (DISPLAY is not set)"
                                  : "the X display \"" + environment.display + "\" cannot be opened";
    // Under Wayland the X server is Xwayland, which the compositor starts when it is set up for it.
    const std::string advice =
        environment.isWayland() ? "; in a Wayland session the programs run on Xwayland, which is not running"
                                : "";
    return "needs an X server: " + where + advice;
}

} // namespace

SessionEnvironment SessionEnvironment::ofThisProcess()
{
    return {variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE"), variable("DISPLAY"),
            variable("QT_QPA_PLATFORM")};
}

bool SessionEnvironment::isWayland() const
{
    // Either sign is enough, and the session type is compared without regard to case.
    return !waylandDisplay.empty() || lowerCase(sessionType) == "wayland";
}

SessionChoice chooseSession(const SessionEnvironment& environment, XServerAnswer answer)
{
    if (environment.display.empty() || answer == XServerAnswer::DoesNotAnswer)
        return {refusalWithoutServer(environment), false};
    // A platform the user chose is theirs to keep, even one on which the pair cannot work.
    return {std::nullopt, environment.isWayland() && environment.qtPlatform.empty()};
}

ScaleChoice chooseScale(const std::string& qtScaleFactor, const std::string& qtFontDpi,
                        std::optional<double> xftDotsPerInch)
{
    constexpr double kStandardDotsPerInch = 96.0;
    const std::optional<double> factor = positiveNumber(qtScaleFactor);
    // An explicit font DPI wins, and without a valid factor there is nothing to scale; both give
    // an empty choice.
    if (!factor || !qtFontDpi.empty())
        return {};
    // A factor of 1.5 with no Xft value gives 96 * 1.5 = 144.
    return {static_cast<int>(std::lround(xftDotsPerInch.value_or(kStandardDotsPerInch) * *factor))};
}

std::optional<double> xftDotsPerInchIn(const std::string& resources)
{
    std::istringstream lines(resources);
    std::string line;
    const std::string name = "Xft.dpi:";
    while (std::getline(lines, line)) {
        // The name must start the line, and the first match decides: a malformed value there gives
        // nullopt even if a later line is valid.
        if (line.compare(0, name.size(), name) == 0)
            return positiveNumber(line.substr(name.size()));
    }
    return std::nullopt;
}
