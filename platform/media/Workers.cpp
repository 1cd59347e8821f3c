#include "Workers.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace media::workers {

namespace {

struct Running {
    std::thread thread;
    bool retired = false;
};

struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, Running> running; // by the id each worker was started with
    std::vector<std::uint64_t> finished;      // ended, not yet joined
};

// Never destroyed: a worker still running as the process exits may still reach it.
Registry& registry()
{
    static Registry* const shared = new Registry;
    return *shared;
}

// Takes the threads of the workers that have ended out of the registry, to be joined unlocked.
std::vector<std::thread> takeFinishedLocked(Registry& reg)
{
    std::vector<std::thread> done;
    for (const std::uint64_t id : reg.finished) {
        const auto at = reg.running.find(id);
        done.push_back(std::move(at->second.thread));
        reg.running.erase(at);
    }
    reg.finished.clear();
    return done;
}

// The reaper: a worker that has said it ended is past its work, so each join is brief.
void join(std::vector<std::thread> done)
{
    for (std::thread& thread : done)
        thread.join();
}

std::size_t retiredLocked(const Registry& reg)
{
    std::size_t count = 0;
    for (const auto& [id, worker] : reg.running)
        count += worker.retired ? 1 : 0;
    return count;
}

} // namespace

Worker& Worker::operator=(Worker&& other) noexcept
{
    if (this != &other) {
        retire();
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void Worker::retire()
{
    if (m_id == 0)
        return;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (const auto at = reg.running.find(m_id); at != reg.running.end())
        at->second.retired = true;
    m_id = 0;
}

Worker start(std::function<void()> work)
{
    Registry& reg = registry();
    std::vector<std::thread> done;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(reg.mutex);
        id = reg.nextId++;
        // The worker cannot say it ended before it is in the registry: it needs the lock first.
        reg.running[id].thread = std::thread([&reg, id, work = std::move(work)]() mutable {
            work();
            work = nullptr; // what the work held goes before it is said to end
            std::lock_guard ending(reg.mutex);
            reg.finished.push_back(id);
            reg.ended.notify_all();
        });
        done = takeFinishedLocked(reg);
    }
    join(std::move(done));
    return Worker(id);
}

std::size_t joinUntil(std::chrono::steady_clock::time_point until)
{
    Registry& reg = registry();
    std::unique_lock lock(reg.mutex);
    for (;;) {
        std::vector<std::thread> done = takeFinishedLocked(reg);
        if (!done.empty()) {
            lock.unlock();
            join(std::move(done));
            lock.lock();
            continue;
        }
        if (retiredLocked(reg) == 0 || !reg.ended.wait_until(lock, until, [&] { return !reg.finished.empty(); }))
            return retiredLocked(reg);
    }
}

} // namespace media::workers
