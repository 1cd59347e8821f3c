#pragma once
// The forms runtime's program-wide services: the application object, the command line, the
// timer, message passes, ending the program and the edge where run-time errors end it.

#include <functional>
#include <memory>
#include <string>

class QApplication;

// The running program. Exactly one exists, made first thing in main(); the forms, message boxes
// and dialogs need it. Destroying it unloads every form while the toolkit is still there.
class FormsApplication {
public:
    FormsApplication(int& argc, char** argv);
    ~FormsApplication();
    FormsApplication(const FormsApplication&) = delete;
    FormsApplication& operator=(const FormsApplication&) = delete;

    // Runs the message loop until the last window is closed; returns the exit status.
    int exec();

private:
    std::unique_ptr<QApplication> m_application;
};

// Everything after the program's own name, as one unparsed text: the arguments joined by single
// spaces, as they reached the program.
std::string CommandLine();

// The folder that holds the program's own file, without a separator at the end.
std::string AppPath();

// Seconds since local midnight, with the fraction, in single precision.
float Timer();

// One pass of pending-message processing: handles what the window system and the program have
// queued (input, painting, events posted by handlers) and returns without waiting.
void DoEvents();

// Ends the program at once with the status: output already written is flushed, and nothing else
// runs, neither a handler nor a destructor.
[[noreturn]] void EndProgram(int status = 0);

// Runs an action, the code behind one event. A run-time error that escapes it ends the program
// without a message box: one line on standard error names the program and the cause, and the
// exit status is 1. Every event handler of the forms runs through here, so no error ever
// crosses the toolkit's event loop.
void RunAction(const std::function<void()>& action);
