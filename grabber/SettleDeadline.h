#pragma once
// The end of the settle wait on the timer: seconds since local midnight, single precision, which
// falls back to zero at midnight.
//
// The wait ends once the timer exceeds the second after the one nearest its start (halves to
// even), so it lasts between half a second and a second and a half. When that second lies past
// midnight the timer never reaches it: its readings after the fall are counted on from the day
// before (DayTimer.h), so the wait ends after its time at midnight too.

#include "DayTimer.h"

class SettleDeadline {
public:
    explicit SettleDeadline(float startSeconds);

    // Takes the timer's reading, the readings in the order they were made; true once the wait's
    // time has passed. A reading more than half a day below the one before is the fall at
    // midnight; a smaller fall is the clock set back, and the wait then ends at its deadline.
    bool passedAt(float timerSeconds);

    // The deadline as a reading of the timer since the last midnight seen, for WhenTimerExceeds.
    double timerSeconds() const { return m_clock.timerFor(m_untilSeconds); }

private:
    DayTimer m_clock;
    double m_untilSeconds = 0;
};
