#include "SessionSetup.h"

#include "x11/X11Connection.h"

#include <cstdlib>

SessionChoice prepareSession()
{
    const SessionEnvironment environment = SessionEnvironment::ofThisProcess();
    // A connection of its own, closed again at once: the process-wide one is made when first
    // needed, after the toolkit has put its own error handlers in place.
    const bool answers = !environment.display.empty() && x11::Connection::open(nullptr) != nullptr;
    const SessionChoice choice =
        chooseSession(environment, answers ? XServerAnswer::Answers : XServerAnswer::DoesNotAnswer);
    if (choice.forceXcb)
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    return choice;
}
