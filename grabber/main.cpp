// Pellox, the frame grabber.
//
// The start-up procedure that pairs the grabber with a running player comes next; until then the
// program offers only the hidden mode in which the tests look at its two windows.

#include "Frmcount.h"
#include "Kadrel.h"
#include "MKadrel.h"
#include "Runtime.h"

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
    if (argc == 2 && argv[1] == kShowWindowsForTest) {
        FormsApplication application(argc, argv);
        return showWindowsForTest(application);
    }
    std::fprintf(stderr, "pellox: pairing with the player is not built yet\n");
    return 1;
}
