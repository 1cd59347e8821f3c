#include "ScreenReader.h"

#include "SessionEnvironment.h"
#include "x11/X11ScreenReader.h"

std::unique_ptr<ScreenReader> createScreenReader()
{
    if (sessionProblem(SessionEnvironment::ofThisProcess()))
        return nullptr;
    x11::Connection* connection = x11::Connection::processWide();
    if (connection == nullptr)
        return nullptr;
    return std::make_unique<x11::X11ScreenReader>(*connection);
}

std::optional<std::string> screenReadingUnavailableReason()
{
    const SessionEnvironment environment = SessionEnvironment::ofThisProcess();
    if (std::optional<std::string> problem = sessionProblem(environment))
        return problem;
    if (x11::Connection::processWide() == nullptr)
        return "needs an X11 session: the X display \"" + environment.display + "\" cannot be opened";
    return std::nullopt;
}
