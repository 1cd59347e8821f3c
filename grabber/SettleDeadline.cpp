#include "SettleDeadline.h"

#include "forms/Conversions.h"

namespace {

constexpr double kSecondsPerDay = 86400;

} // namespace

SettleDeadline::SettleDeadline(float startSeconds)
    : m_untilSeconds(RoundHalfEven(startSeconds) + 1), m_lastReading(startSeconds)
{
}

bool SettleDeadline::passedAt(float timerSeconds)
{
    // The deadline moves into the new day's reckoning rather than the readings out of it, so that
    // it stays a time the timer will show.
    if (static_cast<double>(timerSeconds) < static_cast<double>(m_lastReading) - kSecondsPerDay / 2)
        m_untilSeconds -= kSecondsPerDay;
    m_lastReading = timerSeconds;
    return static_cast<double>(timerSeconds) > m_untilSeconds;
}
