// Pellox, the frame grabber: started with the movie's name as the player shows it in its title,
// it pairs itself with the player's window and extracts from it once.
//
// A hidden mode that only the tests use shows the two windows as designed and nothing else.

#include "Frmcount.h"
#include "Kadrel.h"
#include "MKadrel.h"
#include "Runtime.h"
#include "SessionSetup.h"

#include <QTimer>

#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view kShowWindowsForTest = "--show-windows-for-test";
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
    const bool windowsForTest = argc == 2 && argv[1] == kShowWindowsForTest;
    // The grabber finds the player and reads its pixels as an X client, also on a Wayland
    // session's Xwayland; without an X server it could do neither, so it says so and ends.
    const SessionChoice session = prepareSession();
    if (session.refusal && !windowsForTest) {
        std::fprintf(stderr, "pellox: %s\n", session.refusal->c_str());
        return 1;
    }
    FormsApplication application(argc, argv);
    if (windowsForTest)
        return showWindowsForTest(application);
    RunAction(Main);
    return application.exec();
}
