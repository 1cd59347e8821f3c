// The settle wait's deadline on a timer that falls back to zero at midnight.

#include "SettleDeadline.h"

#include <gtest/gtest.h>

namespace {

TEST(SettleDeadline, EndsAtTheSecondAfterTheNearestOne)
{
    SettleDeadline deadline(100.4f);
    EXPECT_FALSE(deadline.passedAt(100.9f));
    EXPECT_FALSE(deadline.passedAt(101.0f));
    EXPECT_TRUE(deadline.passedAt(101.01f));
}

// 23:59:58.8: the deadline is 86400, which the timer's last readings of the day round to but
// never exceed; the first reading of the new day has passed it.
TEST(SettleDeadline, EndsAfterMidnightWhenItsSecondIsTheDaysEnd)
{
    SettleDeadline deadline(86398.8f);
    EXPECT_FALSE(deadline.passedAt(86399.5f));
    EXPECT_FALSE(deadline.passedAt(86399.999f));
    EXPECT_TRUE(deadline.passedAt(0.05f));
}

// 23:59:59.7: the wait still lasts until a second past midnight, and the wake time is asked for
// on the new day's timer.
TEST(SettleDeadline, KeepsItsTimeAcrossMidnight)
{
    SettleDeadline deadline(86399.7f);
    EXPECT_FALSE(deadline.passedAt(0.5f));
    EXPECT_EQ(deadline.timerSeconds(), 1.0);
    EXPECT_FALSE(deadline.passedAt(0.9f));
    EXPECT_TRUE(deadline.passedAt(1.01f));
}

// A clock set back a little is no midnight: the wait ends when the timer reaches its deadline
// again, not a day early.
TEST(SettleDeadline, AClockSetBackIsNotMidnight)
{
    SettleDeadline deadline(50000.2f);
    EXPECT_FALSE(deadline.passedAt(49990.0f));
    EXPECT_FALSE(deadline.passedAt(49995.0f));
    EXPECT_TRUE(deadline.passedAt(50001.5f));
}

} // namespace
