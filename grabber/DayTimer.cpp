/*
 * Keeps the midnights passed as a sum of seconds, so a reading of 86390 followed by 5 gives 86405.
 */
#include "DayTimer.h"

namespace {

constexpr double kSecondsPerDay = 86400;

} // namespace

double DayTimer::reckon(float timerSeconds)
{
    const double reading = static_cast<double>(timerSeconds);
    if (m_read && reading < m_lastReading - kSecondsPerDay / 2)
        m_daysSeconds += kSecondsPerDay;
    m_read = true;
    m_lastReading = reading;
    return reading + m_daysSeconds;
}
