// The settle wait's deadline, and the sequence's reckoning of time, on a timer that falls back
// to zero at midnight.

#include "DayTimer.h"
#include "SettleDeadline.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Reading {
    float timerSeconds;
    bool passed;
};

struct DeadlineCase {
    const char* name;
    float startSeconds;
    std::vector<Reading> readings; // in the order the timer gives them
};

void PrintTo(const DeadlineCase& c, std::ostream* out)
{
    *out << c.name;
}

class SettleDeadlines : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(SettleDeadlines, PassOnlyOnceTheirSecondHasCome)
{
    const DeadlineCase& c = GetParam();
    SettleDeadline deadline(c.startSeconds);
    for (const Reading& reading : c.readings)
        EXPECT_EQ(deadline.passedAt(reading.timerSeconds), reading.passed) << "at " << reading.timerSeconds;
}

const DeadlineCase kCases[] = {
    {"MidDay", 100.4f, {{100.9f, false}, {101.0f, false}, {101.01f, true}}},
    // 23:59:58.8: the deadline is 86400, which the timer's last readings of the day round to but
    // never exceed; the first reading of the new day has passed it.
    {"SecondIsTheDaysEnd", 86398.8f, {{86399.5f, false}, {86399.999f, false}, {0.05f, true}}},
    // 23:59:59.7: the wait still lasts until a second past midnight.
    {"AcrossMidnight", 86399.7f, {{0.5f, false}, {0.9f, false}, {1.01f, true}}},
    // A clock set back a little is no midnight: the wait ends when the timer reaches its deadline
    // again, not a day early.
    {"ClockSetBack", 50000.2f, {{49990.0f, false}, {49995.0f, false}, {50001.5f, true}}},
};

INSTANTIATE_TEST_SUITE_P(Table, SettleDeadlines, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DeadlineCase>& row) {
                             return std::string(row.param.name);
                         });

// After midnight the wake time is asked for on the new day's timer.
TEST(SettleDeadline, AsksForItsWakeTimeOnTheNewDaysTimer)
{
    SettleDeadline deadline(86399.7f);
    EXPECT_FALSE(deadline.passedAt(0.5f));
    EXPECT_EQ(deadline.timerSeconds(), 1.0);
}

// A recording that runs past midnight reckons its markers on from the day before, once per day,
// while a clock set back a little stays as it is.
TEST(DayTimer, CountsOnAcrossEachMidnightOnly)
{
    DayTimer clock;
    const std::vector<std::pair<float, double>> readings = {
        {86398.5f, 86398.5}, {86399.75f, 86399.75}, {0.25f, 86400.25}, {3.0f, 86403.0},
        {1.0f, 86401.0}, // set back two seconds
        {86399.5f, 86400 + 86399.5}, {0.5f, 2 * 86400 + 0.5}};
    for (const auto& [timer, reckoned] : readings)
        EXPECT_DOUBLE_EQ(clock.reckon(timer), reckoned) << "at " << timer;
    // A time reckoned in the third day is asked for on that day's timer.
    EXPECT_DOUBLE_EQ(clock.timerFor(2 * 86400 + 1.5), 1.5);
}

} // namespace
