#include "Runtime.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRIN_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TAVRIN_LEAK_CHECK 1
#endif
#if TAVRIN_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include "Form.h"
#include "RuntimeError.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>

namespace {

constexpr std::int64_t kLongestTimerSleepMs = 1000;

std::string& commandLineText()
{
    static std::string text;
    return text;
}

std::string joinArguments(int argc, char** argv, int first)
{
    std::string text;
    for (int i = first; i < argc; ++i) {
        if (i > first)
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

// The timer's reading at a moment of the day.
float timerAt(std::int64_t msecsSinceMidnight)
{
    return static_cast<float>(static_cast<double>(msecsSinceMidnight) / 1000.0);
}

[[noreturn]] void endWithError(const char* cause)
{
    std::fprintf(stderr, "%s: %s\n", programName().c_str(), cause);
    EndProgram(1);
}

} // namespace

FormsApplication::FormsApplication(int argc, char** argv, int firstOperand)
{
    commandLineText() = joinArguments(argc, argv, firstOperand);
    m_toolkitArgc = std::min(argc, 1);
    m_toolkitArgv[0] = argv[0];
    // A desktop's global menu would take the menu bar out of the window, and with it the
    // client area's place under the caption.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    m_application = std::make_unique<QApplication>(m_toolkitArgc, m_toolkitArgv);
#if TAVRIN_LEAK_CHECK
    // fontconfig loses a few hundred bytes while it parses its configuration, which the toolkit
    // has it do when the font database is first used. The grabber ends without the toolkit's
    // clean-up, so a sanitized build's leak check would report them; the database is loaded here,
    // with that check paused for just this call.
    __lsan_disable();
    QFontDatabase::families();
    __lsan_enable();
#endif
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
    return timerAt(QTime::currentTime().msecsSinceStartOfDay());
}

WakeTime WhenTimerExceeds(double timerSeconds)
{
    const WakeTime now = std::chrono::steady_clock::now();
    const std::int64_t nowMs = QTime::currentTime().msecsSinceStartOfDay();
    // Written so that a NaN, too, takes the longest sleep.
    if (!(timerSeconds * 1000 < static_cast<double>(nowMs + kLongestTimerSleepMs)))
        return now + std::chrono::milliseconds(kLongestTimerSleepMs);
    auto dueMs =
        static_cast<std::int64_t>(std::floor(std::max(timerSeconds * 1000, static_cast<double>(nowMs))));
    // Late in the day the timer's steps lie several milliseconds apart, so the first reading
    // that exceeds can come a few milliseconds after the exact moment.
    while (!(static_cast<double>(timerAt(dueMs)) > timerSeconds))
        ++dueMs;
    return now + std::chrono::milliseconds(dueMs - nowMs);
}

void DoEvents()
{
    QCoreApplication::processEvents();
    // Handlers run in the pass may post events of their own; they belong to this pass too.
    QCoreApplication::sendPostedEvents();
}

// The dispatcher handles what is pending without sleeping, and otherwise sleeps until something
// arrives; the alarm is what arrives at the wake time.
void DoEventsWaiting(WakeTime wakeAt)
{
    const WakeTime now = std::chrono::steady_clock::now();
    if (wakeAt <= now) {
        DoEvents();
        return;
    }
    std::optional<QTimer> alarm;
    if (wakeAt != kNoWakeTime) {
        alarm.emplace();
        alarm->setTimerType(Qt::PreciseTimer);
        alarm->setSingleShot(true);
        alarm->start(std::min(std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now),
                              std::chrono::milliseconds(std::numeric_limits<int>::max())));
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
}

void EndProgram(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
#if TAVRIN_LEAK_CHECK
    // The immediate end skips the leak check that a sanitized build makes at exit; it is made
    // here instead, so that what the program lost under the event loop is reported.
    __lsan_do_leak_check();
#endif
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
