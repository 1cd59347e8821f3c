// A program that loses memory in a timer handler of its own under the toolkit's event loop, as a
// fault in one of ours would. In the sanitized build the leak check must report it: the
// suppressions in scripts/lsan.supp may name functions of libraries, never what runs under the
// event loop, and this canary fails when they hide it.

#include <QCoreApplication>
#include <QTimer>

#include <cstring>

namespace {

constexpr std::size_t kLostBytes = 4242;

// Kept out of line and its block filled, so that the compiler leaves the allocation in place.
[[gnu::noinline]] void loseMemoryInATimerHandler()
{
    char* lost = new char[kLostBytes];
    std::memset(lost, 1, kLostBytes);
    asm volatile("" : : "r"(lost) : "memory");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTimer::singleShot(0, &application, [&application] {
        loseMemoryInATimerHandler();
        application.quit();
    });
    return application.exec();
}
