// The program-wide services: message passes, the timer, ending the program and the error edge.

#include "forms/Runtime.h"
#include "forms/RuntimeError.h"

#include <QCoreApplication>
#include <QTime>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(DoEvents, HandlesWhatIsPendingInOnePass)
{
    int ran = 0;
    QTimer::singleShot(0, qApp, [&ran] { ++ran; });
    QMetaObject::invokeMethod(
        qApp, [&ran] { ran += 10; }, Qt::QueuedConnection);
    DoEvents();
    EXPECT_EQ(ran, 11);
}

TEST(DoEvents, IncludesEventsPostedDuringThePass)
{
    int ran = 0;
    QMetaObject::invokeMethod(
        qApp,
        [&ran] {
            QMetaObject::invokeMethod(
                qApp, [&ran] { ++ran; }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    DoEvents();
    EXPECT_EQ(ran, 1);
}

// The times this thread went to sleep, which is also the number of times it woke.
long sleepsOfThisThread()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Waiting passes, the way a waiting loop makes them, until the loop's condition holds; how often
// the thread slept meanwhile. A pass that polled (slept a few milliseconds at a time) or that
// did not sleep at all would show as tens or thousands of passes.
struct WaitingLoop {
    long passes = 0;
    long sleeps = 0;
};
WaitingLoop waitUntil(const std::function<bool()>& done, WakeTime wakeAt)
{
    WaitingLoop loop;
    const long sleepsBefore = sleepsOfThisThread();
    while (!done()) {
        DoEventsWaiting(wakeAt);
        ++loop.passes;
    }
    loop.sleeps = sleepsOfThisThread() - sleepsBefore;
    return loop;
}

// A message posted to the program from another thread, as the window system's thread posts
// what it reads from the server; none when it is called off before then.
class LaterMessage {
public:
    explicit LaterMessage(std::chrono::milliseconds after)
        : m_poster([this, after] {
              std::unique_lock lock(m_mutex);
              if (m_calledOffChanged.wait_for(lock, after, [this] { return m_calledOff; }))
                  return;
              QMetaObject::invokeMethod(
                  qApp, [this] { m_handled = true; }, Qt::QueuedConnection);
          })
    {
    }
    ~LaterMessage()
    {
        callOff();
        m_poster.join();
    }
    void callOff()
    {
        const std::lock_guard lock(m_mutex);
        m_calledOff = true;
        m_calledOffChanged.notify_one();
    }
    bool handled() const { return m_handled; }

private:
    std::mutex m_mutex;
    std::condition_variable m_calledOffChanged;
    bool m_calledOff = false;
    bool m_handled = false;
    std::thread m_poster;
};

TEST(DoEventsWaiting, SleepsUntilAMessageOrTheWakeTimeAndNoLonger)
{
    // A few sleeps beyond the one that is waited for: the passes handle what the tests before
    // left behind, and the toolkit's own threads may wake this one.
    constexpr long kFewSleeps = 8;
    {
        SCOPED_TRACE("nothing comes before the wake time");
        const WakeTime wakeAt = Clock::now() + 300ms;
        const WaitingLoop loop = waitUntil([&] { return Clock::now() >= wakeAt; }, wakeAt);
        EXPECT_LE(loop.sleeps, kFewSleeps);
        EXPECT_LE(loop.passes, kFewSleeps);
    }
    for (const WakeTime wakeAt : {kNoWakeTime, Clock::now() + 60s}) {
        SCOPED_TRACE(wakeAt == kNoWakeTime ? "a message, with no wake time"
                                           : "a message long before the wake time");
        const LaterMessage message(100ms);
        const WaitingLoop loop = waitUntil([&] { return message.handled(); }, wakeAt);
        EXPECT_LE(loop.sleeps, kFewSleeps);
        EXPECT_LE(loop.passes, kFewSleeps);
        EXPECT_LT(Clock::now() + 30s, wakeAt) << "the message ended the sleep";
    }
}

TEST(DoEventsWaiting, OnceTheWakeTimeHasComeIsAPassThatHandlesWhatIsPending)
{
    int ran = 0;
    QMetaObject::invokeMethod(
        qApp, [&ran] { ++ran; }, Qt::QueuedConnection);
    DoEventsWaiting(Clock::now() - 1s);
    EXPECT_EQ(ran, 1);
    // With nothing pending it returns as well: a pass that slept would sleep until the message
    // that comes ten seconds later, and handle it.
    LaterMessage guard(10s);
    DoEventsWaiting(Clock::now());
    guard.callOff();
    EXPECT_FALSE(guard.handled());
}

TEST(WhenTimerExceeds, IsAMomentAtWhichTheTimerReadsMore)
{
    for (const double aheadSeconds : {0.0, 0.0004, 0.001, 0.0031, 0.0125, 0.05, 0.1234}) {
        SCOPED_TRACE(testing::Message() << aheadSeconds << " s ahead");
        const double due = static_cast<double>(Timer()) + aheadSeconds;
        std::this_thread::sleep_until(WhenTimerExceeds(due));
        const float now = Timer();
        if (static_cast<double>(now) < due - 1)
            GTEST_SKIP() << "midnight passed during the case";
        EXPECT_GT(static_cast<double>(now), due);
    }
}

TEST(WhenTimerExceeds, IsNowForAPassedMomentAndASecondAwayAtMost)
{
    const struct {
        double timerSeconds;
        std::chrono::milliseconds latest;
    } cases[] = {
        {static_cast<double>(Timer()) - 1, 0ms},
        {-1e300, 0ms},
        {static_cast<double>(Timer()) + 3600, 1000ms},
        {1e300, 1000ms},
        {std::nan(""), 1000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.timerSeconds);
        const Clock::time_point before = Clock::now();
        const WakeTime wakeAt = WhenTimerExceeds(c.timerSeconds);
        const Clock::time_point after = Clock::now();
        const auto microseconds = [](Clock::duration d) {
            return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
        };
        EXPECT_GE(microseconds(wakeAt - before), microseconds(c.latest));
        EXPECT_LE(microseconds(wakeAt - after), microseconds(c.latest));
    }
}

TEST(Timer, CountsSecondsSinceMidnightInSinglePrecision)
{
    const double before = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
    const float timer = Timer();
    const double after = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
    if (after < before)
        GTEST_SKIP() << "midnight passed during the case";
    // A float has 24 bits of mantissa: near the end of the day a step is about 8 ms.
    EXPECT_GE(timer, static_cast<float>(before) - 0.01f);
    EXPECT_LE(timer, static_cast<float>(after) + 0.01f);
    EXPECT_LT(timer, 86400.0f);
}

TEST(RunActionDeathTest, ARunTimeErrorEndsTheProgramWithOneLineOnStandardError)
{
    const auto failing = [] {
        RunAction([] {
            throw RuntimeError(RuntimeError::Category::TypeMismatch, "\"abc\" is not a number")
                .withContext("of seconds");
        });
        std::exit(0); // not reached: the action's edge ends the program
    };
    EXPECT_EXIT(failing(), ::testing::ExitedWithCode(1), "unit_forms: \"abc\" is not a number of seconds\n");
}

TEST(RunAction, LetsAnActionWithoutErrorsReturn)
{
    int ran = 0;
    RunAction([&ran] { ++ran; });
    EXPECT_EQ(ran, 1);
}

TEST(EndProgramDeathTest, EndsAtOnceWithTheStatusAfterFlushingOutput)
{
    const auto ending = [] {
        // Buffered, the line reaches the stream only through the flush at the end.
        static char buffer[256];
        std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
        std::atexit([] { std::fputs("an exit handler ran", stderr); });
        std::fputs("written before the end", stderr);
        EndProgram(3);
    };
    EXPECT_EXIT(ending(), ::testing::ExitedWithCode(3), "written before the end$");
}

} // namespace
