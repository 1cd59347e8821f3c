#include "SettleDeadline.h"

#include "forms/Conversions.h"

// The start is the clock's first reading, from which a fall at midnight is told.
SettleDeadline::SettleDeadline(float startSeconds)
{
    m_clock.reckon(startSeconds);
    m_untilSeconds = RoundHalfEven(startSeconds) + 1;
}

bool SettleDeadline::passedAt(float timerSeconds)
{
    return m_clock.reckon(timerSeconds) > m_untilSeconds;
}
