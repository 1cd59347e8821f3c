#include "Runtime.h"

#include "Form.h"
#include "RuntimeError.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QTime>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

std::string& commandLineText()
{
    static std::string text;
    return text;
}

std::string joinArguments(int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

std::string programName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? std::string("program") : name.toStdString();
}

[[noreturn]] void endWithError(const char* cause)
{
    std::fprintf(stderr, "%s: %s\n", programName().c_str(), cause);
    EndProgram(1);
}

} // namespace

FormsApplication::FormsApplication(int& argc, char** argv)
{
    // The toolkit takes its own options out of argv, so the text is kept before it sees them.
    commandLineText() = joinArguments(argc, argv);
    // A desktop's global menu would take the menu bar out of the window, and with it the
    // client area's place under the caption.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    m_application = std::make_unique<QApplication>(argc, argv);
    // Forms name Arial; where it is missing, Liberation Sans has the same metrics, so designed
    // captions fit their labels as they were laid out.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
}

FormsApplication::~FormsApplication()
{
    UnloadAllForms();
}

int FormsApplication::exec()
{
    return QApplication::exec();
}

std::string CommandLine()
{
    return commandLineText();
}

std::string AppPath()
{
    return QCoreApplication::applicationDirPath().toStdString();
}

float Timer()
{
    return static_cast<float>(QTime::currentTime().msecsSinceStartOfDay() / 1000.0);
}

void DoEvents()
{
    QCoreApplication::processEvents();
    // Handlers run in the pass may post events of their own; they belong to this pass too.
    QCoreApplication::sendPostedEvents();
}

void EndProgram(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

void RunAction(const std::function<void()>& action)
{
    try {
        action();
    } catch (const RuntimeError& error) {
        endWithError(error.what());
    } catch (const std::exception& error) {
        endWithError(error.what());
    } catch (...) {
        endWithError("an unknown error");
    }
}
