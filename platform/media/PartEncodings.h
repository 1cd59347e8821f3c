#pragma once
// The encodings of a movie's split groups (PartEncoder.h), run on worker threads ahead of the
// muxer, which takes them in movie order.
//
// A part is short, so its decoder and encoder gain little from many threads of their own (their
// frame threads mostly add delay); several parts at once, each with two or three threads, keep
// the cores busy. Workers start the parts in order, so the part the muxer waits for is always
// among the first under way, and run no more than a few parts ahead of it, since a part done
// holds its packets until it is taken. Destroying the object lets the parts under way finish and
// starts no more.

#include "CutPlan.h"
#include "PartEncoder.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace media {

class PartEncodings {
public:
    // The edit list must outlive the object.
    PartEncodings(const EditList& edits, std::vector<CutPart> parts, AVRational trackTimeBase);
    ~PartEncodings();
    PartEncodings(const PartEncodings&) = delete;
    PartEncodings& operator=(const PartEncodings&) = delete;

    // The packets of the index-th part, waiting until they are done; each part is taken once.
    Result<std::vector<PacketPtr>> take(std::size_t index);

private:
    void work();

    const EditList& m_edits;
    const std::vector<CutPart> m_parts;
    PartEncoding m_encoding;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::condition_variable m_taken;
    std::size_t m_nextToStart = 0;
    std::size_t m_nextToTake = 0;
    bool m_stopping = false;
    std::vector<std::optional<Result<std::vector<PacketPtr>>>> m_results;
    std::vector<std::thread> m_workers;
};

} // namespace media
