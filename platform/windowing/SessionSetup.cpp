#include "SessionSetup.h"

// The toolkit's headers before Xlib's, whose macros (CursorShape, None) they would not survive.
#include <QString>
#include <QtGlobal>

#include "x11/X11Connection.h"

#include <cstdio>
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

QtMessageHandler toolkitsHandler = nullptr;

// The toolkit ends the program with exit() when its X connection breaks (the session ended, the
// server died), from inside whatever handler or dialog is running; the destructors that exit()
// runs would then tear down windows that the stack below still uses. The program ends here
// instead, at once and with the status the toolkit chose, after the toolkit's line. Files
// already written stay as they are.
void endAtOnceWhenTheDisplayGoes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (toolkitsHandler != nullptr)
        toolkitsHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (message.startsWith(QLatin1String("The X11 connection broke"))) {
        std::fflush(nullptr);
        std::_Exit(1);
    }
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
    toolkitsHandler = qInstallMessageHandler(endAtOnceWhenTheDisplayGoes);
    return choice;
}
