#pragma once
// The forms runtime's program-wide services: the application object, the command line, the
// timer, message passes, ending the program and the edge where run-time errors end it.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QApplication;

// The running program. Exactly one exists, made first thing in main(); the forms, message boxes
// and dialogs need it. Destroying it unloads every form while the toolkit is still there.
//
// The command-line text is the arguments from firstOperand on (2 when the program's options end
// with a "--" in argv[1]). The toolkit is given the program's name alone: the text is the
// program's, and a word in it that the toolkit would take for one of its own options
// ("-reverse", "-display host:0") must neither leave the text nor change the program.
class FormsApplication {
public:
    FormsApplication(int argc, char** argv, int firstOperand = 1);
    ~FormsApplication();
    FormsApplication(const FormsApplication&) = delete;
    FormsApplication& operator=(const FormsApplication&) = delete;

    // Runs the message loop until the last window is closed; returns the exit status.
    int exec();

private:
    // The toolkit keeps these for as long as it lives.
    int m_toolkitArgc = 1;
    char* m_toolkitArgv[2] = {};
    std::unique_ptr<QApplication> m_application;
};

// Everything after the program's own name (after its "--", when the program's options ended with
// one), as one unparsed text: the arguments joined by single spaces, as they reached the program.
std::string CommandLine();

// The folder that holds the program's own file, without a separator at the end.
std::string AppPath();

// Seconds since local midnight, with the fraction, in single precision.
float Timer();

// One pass of pending-message processing: handles what the window system and the program have
// queued (input, painting, events posted by handlers) and returns without waiting.
void DoEvents();

// The same pass, for a loop that waits for something and looks again after each pass. When
// nothing is pending it first sleeps until a message arrives or the wake time comes, and then
// handles what arrived; with no wake time only a message ends the sleep. A wake time that has
// come makes it a pass like DoEvents().
using WakeTime = std::chrono::steady_clock::time_point;
inline constexpr WakeTime kNoWakeTime = WakeTime::max();
void DoEventsWaiting(WakeTime wakeAt = kNoWakeTime);

// The moment at which Timer() first exceeds timerSeconds, its single precision counted; now when
// it already does. A loop that waits for the timer sleeps until then and no longer. It lies a
// second ahead at most, so that a step of the system clock while the loop sleeps delays the loop's
// next look by no more than that.
WakeTime WhenTimerExceeds(double timerSeconds);

// Ends the program at once with the status: output already written is flushed, and nothing else
// runs, neither a handler nor a destructor.
[[noreturn]] void EndProgram(int status = 0);

// Runs an action, the code behind one event. A run-time error that escapes it ends the program
// without a message box: one line on standard error names the program and the cause, and the
// exit status is 1. Every event handler of the forms runs through here, so no error ever
// crosses the toolkit's event loop.
void RunAction(const std::function<void()>& action);
