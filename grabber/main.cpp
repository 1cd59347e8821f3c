// Pellox, the frame grabber: started with the movie's name as the player shows it in its title,
// it pairs itself with the player's window and extracts from it once.
//
// A hidden mode that only the tests use shows the two windows as designed and nothing else.

#include "Frmcount.h"
#include "Kadrel.h"
#include "MKadrel.h"
#include "forms/Runtime.h"
#include "options/ProgramOptions.h"
#include "windowing/SessionSetup.h"

#include <QTimer>

#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view kProgram = "pellox";
constexpr std::string_view kShowWindowsForTest = "--show-windows-for-test";

constexpr std::string_view kUsage =
    "Usage: pellox [OPTION] [--] NAME\n"
    "Finds the player's window titled NAME - Tavrin Zelbo, or else NAME without its extension\n"
    "followed by the same, lays its own window over it and saves the player's picture as BMP\n"
    "files: one frame, or a timed sequence. NAME is the rest of the command line, spaces and all,\n"
    "as the player's title shows the movie's name.\n"
    "\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "      --         end the options: NAME is all that follows, even when it starts with '-'\n";
constexpr int kWatchIntervalMs = 20;

// Prints the record-control flags whenever they change, so that a test sees what the
// record-control handlers did.
void watchRecordControlFlags(QTimer& timer)
{
    static int lastReported = 0x7fffffff;
    QObject::connect(&timer, &QTimer::timeout, [] {
        const int flags = GrabberState.RecordControlLoaded * 2 + GrabberState.StartRequested;
        if (flags == lastReported)
            return;
        lastReported = flags;
        std::printf("RecordControlLoaded=%d StartRequested=%d\n", GrabberState.RecordControlLoaded,
                    GrabberState.StartRequested);
        std::fflush(stdout);
    });
    timer.start(kWatchIntervalMs);
}

// Both windows as designed, Kadrel first and the record-control window over it.
int showWindowsForTest(FormsApplication& application)
{
    Kadrel::Default().show();
    Frmcount::Default().show();
    QTimer watch;
    watchRecordControlFlags(watch);
    return application.exec();
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before the session is looked at, so that they work without a display.
    const OptionReading options =
        readOptions(argc, argv, [](std::string_view argument) { return argument == kShowWindowsForTest; });
    switch (options.request) {
    case OptionRequest::Help:
        return answerOnStandardOutput(kProgram, kUsage);
    case OptionRequest::Version:
        return answerOnStandardOutput(kProgram, "Pellox " TAVRIN_PROJECT_VERSION "\n");
    case OptionRequest::UnknownOption:
        return reportUnknownOption(kProgram, argv[1]);
    case OptionRequest::Run:
        break;
    }
    const bool windowsForTest = argc == 2 && argv[1] == kShowWindowsForTest;
    // The grabber finds the player and reads its pixels as an X client, also on a Wayland
    // session's Xwayland; without an X server it could do neither, so it says so and ends.
    const SessionChoice session = prepareSession();
    if (session.refusal && !windowsForTest) {
        std::fprintf(stderr, "pellox: %s\n", session.refusal->c_str());
        return 1;
    }
    FormsApplication application(argc, argv, options.firstOperand);
    if (windowsForTest)
        return showWindowsForTest(application);
    RunAction(Main);
    return application.exec();
}
