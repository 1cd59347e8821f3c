#pragma once
// What SDL's disk driver has written of the movie's sound: 16-bit stereo at 48 kHz, the device's
// format, as the device took it from its queue. Silence is written while the device is paused.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mediatest {

inline constexpr int kRecordingRate = 48000;

class SoundRecording {
public:
    // The file the driver writes to, from $SDL_DISKAUDIOFILE.
    SoundRecording();

    // The left channel as written so far.
    std::vector<std::int16_t> left() const;
    // Waits for the driver's writes until the recording satisfies the test or the deadline
    // passes; true when it does.
    bool waitUntil(const std::function<bool(const std::vector<std::int16_t>&)>& satisfied,
                   std::chrono::seconds deadline) const;

private:
    std::string m_path;
};

// The first sample at or after `from` whose magnitude lies in [low, high], or nothing.
std::optional<std::size_t> firstWithin(const std::vector<std::int16_t>& samples, std::size_t from, int low,
                                       int high = 32768);
// The last such sample before `before`, or nothing.
std::optional<std::size_t> lastWithin(const std::vector<std::int16_t>& samples, std::size_t before, int low,
                                      int high);

} // namespace mediatest
