#pragma once
// Where the movie's time comes from while it plays: the sound device when the movie has sound
// and the machine a device, the system's steady clock otherwise.

#include <chrono>

namespace media {

class SystemClock {
public:
    // Starts counting from the movie time given.
    void start(double movieSeconds, double rate)
    {
        m_baseMovieSeconds = movieSeconds;
        m_rate = rate;
        m_baseWall = std::chrono::steady_clock::now();
    }
    double now() const
    {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_baseWall;
        return m_baseMovieSeconds + elapsed.count() * m_rate;
    }

private:
    double m_baseMovieSeconds = 0;
    double m_rate = 1;
    std::chrono::steady_clock::time_point m_baseWall;
};

} // namespace media
