// The settle wait's deadline on a timer that falls back to zero at midnight.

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

} // namespace
