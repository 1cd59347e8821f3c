/*
 * Reads a growing file of raw stereo samples and searches its left channel by loudness. left()
 * opens the file anew on each call, and waitUntil sleeps on an inotify watch between such reads,
 * handing each fresh copy to the caller's test. The object holds only the path, so the cost of
 * each look grows with the recording.
 */
#include "SoundRecording.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace mediatest {

SoundRecording::SoundRecording()
{
    const char* path = std::getenv("SDL_DISKAUDIOFILE");
    m_path = path ? path : "";
}

std::vector<std::int16_t> SoundRecording::left() const
{
    std::ifstream in(m_path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Four bytes hold one left and one right sample, and the division drops a frame written in
    // part: 10 bytes give 2 samples.
    std::vector<std::int16_t> samples(bytes.size() / 4);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i * 4]) |
                                               static_cast<std::uint8_t>(bytes[i * 4 + 1]) << 8);
    return samples;
}

bool SoundRecording::waitUntil(const std::function<bool(const std::vector<std::int16_t>&)>& satisfied,
                               std::chrono::seconds deadline) const
{
    const int watcher = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watcher < 0)
        return false;
    // The driver writes a buffer at a time; each write is an event.
    inotify_add_watch(watcher, m_path.c_str(), IN_MODIFY | IN_CLOSE_WRITE);
    const auto end = std::chrono::steady_clock::now() + deadline;
    // Looked at only after the watch is set, so a write in between still wakes the poll.
    bool done = satisfied(left());
    while (!done && std::chrono::steady_clock::now() < end) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd event{watcher, POLLIN, 0};
        // A negative timeout would block for good and a remainder under a millisecond would round
        // to 0, hence at least 1.
        if (poll(&event, 1, static_cast<int>(std::max<std::int64_t>(remaining.count(), 1))) > 0) {
            char drained[4096];
            while (read(watcher, drained, sizeof drained) > 0) {
            }
        }
        done = satisfied(left());
    }
    close(watcher);
    return done;
}

std::optional<std::size_t> firstWithin(const std::vector<std::int16_t>& samples, std::size_t from, int low,
                                       int high)
{
    // The magnitude is taken as an int, so -32768 counts as 32768.
    for (std::size_t i = from; i < samples.size(); ++i)
        if (std::abs(samples[i]) >= low && std::abs(samples[i]) <= high)
            return i;
    return std::nullopt;
}

std::optional<std::size_t> lastWithin(const std::vector<std::int16_t>& samples, std::size_t before, int low,
                                      int high)
{
    for (std::size_t i = std::min(before, samples.size()); i-- > 0;)
        if (std::abs(samples[i]) >= low && std::abs(samples[i]) <= high)
            return i;
    return std::nullopt;
}

} // namespace mediatest
