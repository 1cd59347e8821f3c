#pragma once
// The timer's readings counted on across midnight.
//
// The timer gives seconds since local midnight, single precision, and falls back to zero at
// midnight; a wait for a reading past midnight would never end. A reading more than half a day
// below the one before is the fall at midnight, and every reading from then on counts a day more.
// A smaller fall is the clock set back, and is taken as it is.

class DayTimer {
public:
    // The reading counted on from the first day's midnight, the readings given in the order they
    // were made.
    double reckon(float timerSeconds);

    // A reckoned time as a reading of the timer since the last midnight seen, for WhenTimerExceeds.
    double timerFor(double reckonedSeconds) const { return reckonedSeconds - m_daysSeconds; }

private:
    double m_daysSeconds = 0;
    double m_lastReading = 0;
    bool m_read = false;
};
