/*
 * Makes the X11 screen reader on the process-wide connection, and explains a missing reader by
 * passing the same connection's outcome to chooseSession.
 */
#include "ScreenReader.h"

#include "SessionEnvironment.h"
#include "x11/X11ScreenReader.h"

std::unique_ptr<ScreenReader> createScreenReader()
{
    x11::Connection* connection = x11::Connection::processWide();
    if (connection == nullptr)
        return nullptr;
    return std::make_unique<x11::X11ScreenReader>(*connection);
}

std::optional<std::string> screenReadingUnavailableReason()
{
    const SessionEnvironment environment = SessionEnvironment::ofThisProcess();
    // An empty display name settles the answer first, so no connection is asked for.
    const bool answers = !environment.display.empty() && x11::Connection::processWide() != nullptr;
    return chooseSession(environment, answers ? XServerAnswer::Answers : XServerAnswer::DoesNotAnswer)
        .refusal;
}
