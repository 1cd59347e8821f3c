/*
 * Encodes a movie's split parts on worker threads and hands their packets over by index. Workers
 * claim parts in order under one mutex, encode with it released, and leave each result in its
 * part's slot, where take waits for it. Taking a part moves the window that lets workers start
 * later ones.
 */
#include "PartEncodings.h"

#include <algorithm>
#include <new>

namespace media {

namespace {

constexpr int kMostWorkers = 6;
constexpr int kLeastThreadsEach = 2;
// Parts done and not yet taken hold their packets in memory; a worker waits rather than run
// further ahead of the muxer than this many parts.
constexpr std::size_t kMostAhead = 2 * kMostWorkers;

} // namespace

PartEncodings::PartEncodings(const EditList& edits, std::vector<CutPart> parts, AVRational trackTimeBase)
    : m_edits(edits), m_parts(std::move(parts)), m_results(m_parts.size())
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // With 8 cores and 10 parts, four workers get two threads each; with 16 cores and 3 parts,
    // three get five each.
    const int count =
        std::clamp(std::min(cores / kLeastThreadsEach, static_cast<int>(m_parts.size())), 1, kMostWorkers);
    m_encoding = PartEncoding{trackTimeBase, std::max(1, cores / count)};
    for (int i = 0; i < count && !m_parts.empty(); ++i)
        m_workers.emplace_back([this] { work(); });
}

PartEncodings::~PartEncodings()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_taken.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void PartEncodings::work()
{
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock lock(m_mutex);
            // Before anything is taken, parts 0 to 11 may start; taking part 0 lets part 12 start.
            m_taken.wait(lock, [&] { return m_stopping || m_nextToStart < m_nextToTake + kMostAhead; });
            if (m_stopping || m_nextToStart == m_parts.size())
                return;
            index = m_nextToStart++;
        }
        std::optional<Result<std::vector<PacketPtr>>> result;
        // An exception leaving the thread would end the program; as an error it reaches take
        // instead.
        try {
            result.emplace(encodePart(m_edits, m_parts[index], m_encoding));
        } catch (const std::bad_alloc&) {
            result.emplace(memFullErr);
        }
        std::lock_guard lock(m_mutex);
        m_results[index] = std::move(result);
        m_finished.notify_all();
    }
}

Result<std::vector<PacketPtr>> PartEncodings::take(std::size_t index)
{
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [&] { return m_results[index].has_value(); });
    Result<std::vector<PacketPtr>> result = std::move(*m_results[index]);
    // No worker refills an emptied slot, so a second take of this index would wait without end.
    m_results[index].reset();
    m_nextToTake = std::max(m_nextToTake, index + 1);
    m_taken.notify_all();
    return result;
}

} // namespace media
