// The program-wide services: message passes, the timer, ending the program and the error edge.

#include "Runtime.h"
#include "RuntimeError.h"

#include <QCoreApplication>
#include <QTime>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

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
