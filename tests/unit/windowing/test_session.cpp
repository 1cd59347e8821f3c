// What the session lets the programs do: run as X clients wherever an X server answers, an X11
// session's or a Wayland session's Xwayland, on the toolkit's X11 platform in a Wayland session
// unless the user chose a platform; refuse, saying why, where no X server answers.

#include <gtest/gtest.h>

#include "TestDisplay.h"
#include "windowing/ScreenReader.h"
#include "windowing/SessionEnvironment.h"
#include "windowing/SessionSetup.h"

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The decisions are tested at two levels. chooseSession, chooseScale and xftDotsPerInchIn get
// their input as arguments and are checked by tables, without touching the process. prepareSession
// and the screen reader checks take their input from the real environment, so EnvironmentFor sets
// the variables for a scope and restores them when it ends. A choice carries either permission to
// run, perhaps with forceXcb, or a refusal text.
constexpr auto kAnswers = XServerAnswer::Answers;
constexpr auto kSilent = XServerAnswer::DoesNotAnswer;

TEST(SessionChoice, RunsWhereAnXServerAnswersAndRefusesWhereNone)
{
    // forceXcb takes three things together: a sign of Wayland, either the socket or the session
    // type in any case, an answering server, and no platform chosen by the user. Even the user's
    // own "xcb" leaves it false, as there is nothing to force. An empty DISPLAY refuses although
    // the last row claims an answer.
    const struct {
        const char* label;
        SessionEnvironment environment; // WAYLAND_DISPLAY, XDG_SESSION_TYPE, DISPLAY, QT_QPA_PLATFORM
        XServerAnswer answer;
        bool forceXcb;
        const char* refusalSays; // nullptr: the programs run
    } cases[] = {
        {"an X11 session", {"", "x11", ":0", ""}, kAnswers, false, nullptr},
        {"no session type", {"", "", ":1", ""}, kAnswers, false, nullptr},
        {"X11, a platform chosen", {"", "x11", ":0", "offscreen"}, kAnswers, false, nullptr},
        {"a Wayland socket, Xwayland", {"wayland-0", "", ":0", ""}, kAnswers, true, nullptr},
        {"a Wayland session type, Xwayland", {"", "wayland", ":0", ""}, kAnswers, true, nullptr},
        {"the type in capitals", {"", "Wayland", ":0", ""}, kAnswers, true, nullptr},
        {"both Wayland signs", {"wayland-1", "wayland", ":2", ""}, kAnswers, true, nullptr},
        {"Wayland, the user's xcb", {"wayland-0", "wayland", ":0", "xcb"}, kAnswers, false, nullptr},
        {"Wayland, the user's Wayland", {"wayland-0", "wayland", ":0", "wayland"}, kAnswers, false, nullptr},
        {"Wayland, no display", {"wayland-0", "wayland", "", ""}, kSilent, false, "DISPLAY is not set"},
        {"Wayland, display silent", {"wayland-0", "", ":7", ""}, kSilent, false, "\":7\" cannot be opened"},
        {"X11, the display silent", {"", "x11", ":7", ""}, kSilent, false, "\":7\" cannot be opened"},
        {"no display at all", {"", "tty", "", ""}, kSilent, false, "DISPLAY is not set"},
        {"none named, whatever answers", {"", "", "", ""}, kAnswers, false, "DISPLAY is not set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const SessionChoice choice = chooseSession(c.environment, c.answer);
        EXPECT_EQ(choice.forceXcb, c.forceXcb);
        // This has to be a fatal assertion, because the lines below dereference the refusal
        // whenever the choice has one.
        ASSERT_EQ(choice.refusal.has_value(), c.refusalSays != nullptr);
        if (!choice.refusal)
            continue;
        // rfind with position 0 can match at the start only, so this tests for a prefix without
        // searching the rest of the text.
        EXPECT_EQ(choice.refusal->rfind("needs an X server: ", 0), 0u) << *choice.refusal;
        EXPECT_NE(choice.refusal->find(c.refusalSays), std::string::npos) << *choice.refusal;
        // Only in a Wayland session does the message speak of Xwayland.
        EXPECT_EQ(choice.refusal->find("Xwayland") != std::string::npos, c.environment.isWayland())
            << *choice.refusal;
    }
}

// Sets the variables for one test and puts back what was there before.
class EnvironmentFor {
public:
    // A null value unsets the variable. Name each variable once: the old values are put back in
    // list order, so with a repeated name the last one restored would be the value set by the
    // first entry.
    EnvironmentFor(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values) {
            const char* before = std::getenv(name);
            // The old value is copied into a string before the change, because setenv and unsetenv
            // may invalidate the pointer that getenv returned.
            m_before.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
            value ? setenv(name, value, 1) : unsetenv(name);
        }
    }
    ~EnvironmentFor()
    {
        for (const auto& [name, value] : m_before)
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }

private:
    // An empty optional means the variable did not exist, which is kept apart from one that was
    // set to an empty string.
    std::vector<std::pair<const char*, std::optional<std::string>>> m_before;
};

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    // The placeholder keeps an unset variable distinct from an empty one in the comparisons.
    return value ? value : "(unset)";
}

TEST(ScaleChoice, AScaleFactorBecomesAFontResolutionAndTheUsersResolutionStays)
{
    // The resolution chosen is the factor times Xft.dpi, or times 96 where there is none: 1.25
    // gives 120, and 1.5 with 144 gives 216. Nothing is chosen if the user set a font resolution,
    // or if the factor is empty, zero, negative, infinite or followed by other characters. Blanks
    // around a number are accepted, so " 1.5 " with 96 gives 144.
    const struct {
        const char* factor;
        const char* fontDpi;
        std::optional<double> xftDpi;
        std::optional<int> chosen;
    } cases[] = {
        {"", "", std::nullopt, std::nullopt}, {"", "", 144.0, std::nullopt},  // Xft.dpi reaches the toolkit as it is
        {"2", "", std::nullopt, 192},         {"1.25", "", std::nullopt, 120},
        {"1.5", "", 144.0, 216},              {"2", "120", std::nullopt, std::nullopt},
        {"0", "", std::nullopt, std::nullopt}, {"-2", "", std::nullopt, std::nullopt},
        {"two", "", 96.0, std::nullopt},      {"2x", "", 96.0, std::nullopt},
        {"inf", "", 96.0, std::nullopt},      {" 1.5 ", "", 96.0, 144},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseScale(c.factor, c.fontDpi, c.xftDpi).fontDotsPerInch, c.chosen)
            << "QT_SCALE_FACTOR \"" << c.factor << "\", QT_FONT_DPI \"" << c.fontDpi << "\"";
}

TEST(ScaleChoice, XftDpiIsReadFromTheResourcesText)
{
    // The name has to match from the start of its line, so MyXft.dpi does not count, while the
    // entry may stand between others, follow a tab or a space, and end without a newline. A value
    // that is zero or no number gives no resolution.
    const struct {
        const char* resources;
        std::optional<double> dpi;
    } cases[] = {
        {"", std::nullopt},
        {"Xft.dpi:\t144\n", 144.0},
        {"Xcursor.size:\t24\nXft.dpi:\t120\nXft.antialias:\t1\n", 120.0},
        {"Xft.dpi: 96", 96.0},
        {"Xft.dpi:\tlarge\n", std::nullopt},
        {"Xft.dpi:\t0\n", std::nullopt},
        {"MyXft.dpi:\t144\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xftDotsPerInchIn(c.resources), c.dpi) << c.resources;
}

TEST(SessionSetup, PutsTheToolkitOnXcbInAWaylandSessionWithAnXServer)
{
    // The string has to outlive the table, whose rows hold pointers into it. It is also fetched
    // before the loop starts to change DISPLAY.
    const std::string display = testdisplay::displayName();
    const struct {
        const char* label;
        const char* waylandDisplay;
        const char* sessionType;
        const char* qtPlatform;
        const char* display; // nullptr: unset
        std::string platformAfter;
        bool refused;
    } cases[] = {
        {"Wayland with the test server", "wayland-0", "wayland", nullptr, display.c_str(), "xcb", false},
        {"Wayland, the user's platform kept", "wayland-0", nullptr, "offscreen", display.c_str(), "offscreen",
         false},
        {"X11 left to the toolkit", nullptr, "x11", nullptr, display.c_str(), "(unset)", false},
        {"Wayland without an X server", "wayland-0", "wayland", nullptr, ":65000", "(unset)", true},
        {"no display named", nullptr, nullptr, nullptr, nullptr, "(unset)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new object for each case restores the environment at the end of the iteration.
        // QT_QPA_PLATFORM is listed even where it is to be unset, so a value that prepareSession
        // writes is undone too and cannot look like the user's choice in the next case.
        const EnvironmentFor environment{{"WAYLAND_DISPLAY", c.waylandDisplay},
                                         {"XDG_SESSION_TYPE", c.sessionType},
                                         {"QT_QPA_PLATFORM", c.qtPlatform},
                                         {"DISPLAY", c.display}};
        const SessionChoice choice = prepareSession();
        // A refused session must leave the platform variable alone, so the Wayland case without a
        // server expects it unset and not "xcb".
        EXPECT_EQ(variable("QT_QPA_PLATFORM"), c.platformAfter);
        EXPECT_EQ(choice.refusal.has_value(), c.refused);
    }
}

TEST(XSessionCheck, TheTestServerCanBeReadAlsoFromAWaylandSession)
{
    // The returned name is dropped, so the call is here for its effect alone; the checks below
    // name no display themselves.
    testdisplay::displayName();
    EXPECT_EQ(screenReadingUnavailableReason(), std::nullopt);
    EXPECT_NE(createScreenReader(), nullptr);
    // DISPLAY is not in the list and keeps its value, so the second round differs from the first
    // by the signs of Wayland only. The object lives to the end of the test, covering both checks.
    const EnvironmentFor wayland{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}};
    EXPECT_EQ(screenReadingUnavailableReason(), std::nullopt);
    EXPECT_NE(createScreenReader(), nullptr);
}

} // namespace
