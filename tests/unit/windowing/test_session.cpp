// Whether the session lets the grabber read other windows' pixels.

#include <gtest/gtest.h>

#include "ScreenReader.h"
#include "SessionEnvironment.h"
#include "TestDisplay.h"

#include <cstdlib>

namespace {

TEST(SessionCheck, ANamedX11DisplayOutsideWaylandIsEnough)
{
    const struct {
        const char* label;
        SessionEnvironment environment;
        const char* mentions; // nullptr: no problem
    } cases[] = {
        {"an X11 session", {"", "x11", ":0"}, nullptr},
        {"no session type", {"", "", ":1"}, nullptr},
        {"a Wayland compositor's socket", {"wayland-0", "", ":0"}, "WAYLAND_DISPLAY"},
        {"a Wayland session type", {"", "wayland", ":0"}, "XDG_SESSION_TYPE"},
        {"a Wayland session type in capitals", {"", "Wayland", ""}, "XDG_SESSION_TYPE"},
        {"no display at all", {"", "tty", ""}, "DISPLAY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<std::string> problem = sessionProblem(c.environment);
        ASSERT_EQ(problem.has_value(), c.mentions != nullptr);
        if (problem) {
            EXPECT_NE(problem->find("needs an X11 session"), std::string::npos) << *problem;
            EXPECT_NE(problem->find(c.mentions), std::string::npos) << *problem;
        }
    }
}

TEST(XSessionCheck, TheTestServerCanBeReadButNotUnderWayland)
{
    testdisplay::displayName();
    EXPECT_EQ(screenReadingUnavailableReason(), std::nullopt);
    EXPECT_NE(createScreenReader(), nullptr);
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    const std::optional<std::string> reason = screenReadingUnavailableReason();
    const bool noReader = createScreenReader() == nullptr;
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(reason.has_value());
    EXPECT_NE(reason->find("Wayland"), std::string::npos) << *reason;
    EXPECT_TRUE(noReader) << "no reader that would read black frames";
}

} // namespace
