#pragma once

// The toolbox's worker threads: the picture's decoder, the sound and the open under a deadline.
// A worker may outlive what started it (one held in a read by a stalled disk ends when the read
// does), so none is left detached: each is kept here until it ends, the reaper joins those that
// have ended, and exit waits for the rest under a deadline or leaves them knowingly.

#include <chrono>
#include <cstddef>
#include <functional>

namespace media::workers {

// Runs `work` on a thread of its own. Workers that have ended since the last call are joined.
void start(std::function<void()> work);

// Joins every worker that has ended, waiting for the rest until `until`. Returns how many are
// still running then.
std::size_t joinUntil(std::chrono::steady_clock::time_point until);

} // namespace media::workers
