#pragma once

// The toolbox's worker threads: the picture's decoder, the sound and the open under a deadline.
// A worker may outlive what started it (one held in a read by a stalled disk ends when the read
// does), so none is left detached: each is kept here until it ends, and the reaper joins those
// that have ended. A worker is retired when its owner lets it go; exit waits for the retired
// ones under a deadline and leaves the rest knowingly.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace media::workers {

// The owner's hold on a worker: letting it go (or destroying it) retires the worker, which is
// then expected to end soon.
class Worker {
public:
    Worker() = default;
    explicit Worker(std::uint64_t id) : m_id(id) {}
    ~Worker() { retire(); }
    Worker(Worker&& other) noexcept : m_id(other.m_id) { other.m_id = 0; }
    Worker& operator=(Worker&& other) noexcept;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void retire();

private:
    std::uint64_t m_id = 0; // 0: none
};

// Runs `work` on a thread of its own. Workers that have ended since the last call are joined.
[[nodiscard]] Worker start(std::function<void()> work);

// Joins every worker that has ended, waiting for the retired ones still running until `until`.
// Returns how many retired workers are still running then.
std::size_t joinUntil(std::chrono::steady_clock::time_point until);

} // namespace media::workers
