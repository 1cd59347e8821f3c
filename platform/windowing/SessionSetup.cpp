#include "SessionSetup.h"

#include "x11/X11Connection.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The toolkit's scaling off, the desktop's scale as a font resolution (chooseScale).
void prepareScale(const x11::Connection* connection)
{
    const char* resources = connection ? XResourceManagerString(connection->display()) : nullptr;
    const ScaleChoice scale = chooseScale(variable("QT_SCALE_FACTOR"), variable("QT_FONT_DPI"),
                                          xftDotsPerInchIn(resources ? resources : ""));
    if (scale.fontDotsPerInch)
        setenv("QT_FONT_DPI", std::to_string(*scale.fontDotsPerInch).c_str(), 1);
    unsetenv("QT_SCALE_FACTOR");
    unsetenv("QT_SCREEN_SCALE_FACTORS");
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
}

} // namespace

SessionChoice prepareSession()
{
    const SessionEnvironment environment = SessionEnvironment::ofThisProcess();
    // A connection of its own, closed again at once: the process-wide one is made when first
    // needed, after the toolkit has put its own error handlers in place.
    const std::unique_ptr<x11::Connection> connection =
        environment.display.empty() ? nullptr : x11::Connection::open(nullptr);
    const SessionChoice choice =
        chooseSession(environment, connection ? XServerAnswer::Answers : XServerAnswer::DoesNotAnswer);
    if (choice.forceXcb)
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    prepareScale(connection.get());
    return choice;
}
