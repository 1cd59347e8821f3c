/*
 * The segments that have frames become runs, numbered through in one movie-wide index, with a
 * single frame table of their movie times. A request for a movie frame finds its run with runOf(),
 * shifts the index to the source's own frame number and asks that run's decoder. want() decides
 * which decoders exist and how they share memory, and waitFor() opens one if it must, while
 * frame() and unavailable() only look at what is there. Without runs the table stays null, so
 * m_runs is tested before the table is used.
 */
#include "EditedFrames.h"

#include <algorithm>

namespace media {

EditedFrames::EditedFrames(const EditList& edits)
{
    std::vector<std::int64_t> times;
    std::int64_t endTime = 0;
    const std::vector<Segment>& segments = edits.segments();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        if (!segment.source->hasPicture() || segment.endFrame() <= segment.firstFrame())
            continue;
        Run run;
        run.source = segment.source;
        run.firstIndex = static_cast<int>(times.size());
        run.firstFrame = segment.firstFrame();
        run.endFrame = segment.endFrame();
        const std::int64_t start = edits.segmentStart(i);
        for (int frame = run.firstFrame; frame < run.endFrame; ++frame) {
            // Four frames at 30 a second in a time scale of 10 round to 0, 0, 1, 1 and are stored
            // as 0, 1, 2, 3. The push carries over into the next run, so times rise strictly
            // across joins too.
            std::int64_t time = start + edits.offsetInSegment(i, segment.source->table->pts(frame));
            // A coarse movie time scale must not make two frames one.
            if (!times.empty())
                time = std::max(time, times.back() + 1);
            times.push_back(time);
        }
        // Frames pushed later may pass the segment's nominal end, and the last one still needs a
        // duration of at least one tick.
        endTime = std::max(start + edits.segmentDuration(i), times.back() + 1);
        m_runs.push_back(std::move(run));
    }
    if (times.empty())
        return;
    // The sources' keyframes are not carried into this table; each decoder seeks by its own
    // source's table.
    std::vector<KeyPoint> keys{KeyPoint{times.front(), times.front()}};
    m_table = std::make_shared<const FrameTable>(std::move(times), std::move(keys), endTime);
}

std::size_t EditedFrames::runOf(int index) const
{
    // Runs hold at least one frame, so their first indices rise strictly. With runs starting at 0
    // and 10, index 9 gives run 0 and index 10 gives run 1.
    const auto after = std::upper_bound(m_runs.begin(), m_runs.end(), index,
                                        [](int wanted, const Run& run) { return wanted < run.firstIndex; });
    return after == m_runs.begin() ? 0 : static_cast<std::size_t>(after - m_runs.begin()) - 1;
}

VideoDecoder* EditedFrames::decoder(std::size_t run)
{
    Run& entry = m_runs[run];
    // A failure is remembered for good, so a source that would not open is not tried again on
    // every wish. The opening happens on the caller's thread.
    if (!entry.decoder && !entry.failed) {
        auto demuxer = openDemuxer(entry.source->file, std::chrono::steady_clock::now() + kOpenDeadline);
        if (demuxer.ok()) {
            auto made = VideoDecoder::create(demuxer.take(), entry.source->videoIndex, entry.source->table);
            if (made.ok())
                entry.decoder = made.take();
        }
        entry.failed = !entry.decoder;
    }
    return entry.decoder.get();
}

void EditedFrames::letGoFarFrom(std::size_t run)
{
    for (std::size_t i = 0; i < m_runs.size(); ++i)
        if (i + 1 < run || i > run + 1)
            m_runs[i].decoder.reset();
}

void EditedFrames::want(int index, int ahead, int behind)
{
    if (m_runs.empty())
        return;
    index = std::clamp(index, 0, m_table->frameCount() - 1);
    const std::size_t run = runOf(index);
    // Distant decoders go first, so their frames are released before new decoders are opened.
    letGoFarFrom(run);
    const int local = index - m_runs[run].firstIndex;
    const int aheadHere = std::min(ahead, m_runs[run].frameCount() - 1 - local);
    const int behindHere = std::min(behind, local);
    // The movie's decoders share one budget: each neighbour keeps an eighth for its near end,
    // the segment played the rest.
    const std::int64_t neighbourBudget = kFrameCacheBudgetBytes / 8;
    if (VideoDecoder* here = decoder(run)) {
        here->setBudget(kFrameCacheBudgetBytes - 2 * neighbourBudget);
        here->want(sourceFrame(run, index), aheadHere, behindHere);
    }
    // What the wish reaches past either end goes to the neighbours, which are readied at their
    // near end in any case, so that playing or stepping across a join does not wait for a seek.
    if (run + 1 < m_runs.size())
        if (VideoDecoder* next = decoder(run + 1)) {
            next->setBudget(neighbourBudget);
            // One is taken off because the neighbour's first frame is itself one of those wished
            // for. At index 7 of a ten-frame run with 5 ahead, 2 are left here, and the neighbour
            // is asked for its first frame and 2 more. What exceeds the neighbour's length is
            // dropped, not passed on to a third run.
            next->want(m_runs[run + 1].firstFrame, std::clamp(ahead - aheadHere - 1, 0, m_runs[run + 1].frameCount() - 1), 0);
        }
    if (run > 0)
        if (VideoDecoder* previous = decoder(run - 1)) {
            previous->setBudget(neighbourBudget);
            previous->want(m_runs[run - 1].endFrame - 1, 0,
                           std::clamp(behind - behindHere - 1, 0, m_runs[run - 1].frameCount() - 1));
        }
}

void EditedFrames::retryFailedReads()
{
    for (Run& run : m_runs)
        if (run.decoder)
            run.decoder->retryFailedReads();
}

SharedFrame EditedFrames::frame(int index) const
{
    if (m_runs.empty() || index < 0 || index >= m_table->frameCount())
        return nullptr;
    const std::size_t run = runOf(index);
    const VideoDecoder* decoder = existingDecoder(run);
    return decoder ? decoder->frame(sourceFrame(run, index)) : nullptr;
}

bool EditedFrames::unavailable(int index) const
{
    if (m_runs.empty() || index < 0 || index >= m_table->frameCount())
        return true;
    const std::size_t run = runOf(index);
    if (m_runs[run].failed)
        return true;
    // A run that has no decoder yet and has not failed answers false: its frames may still come
    // once want() or waitFor() opens it.
    const VideoDecoder* decoder = existingDecoder(run);
    return decoder && decoder->unavailable(sourceFrame(run, index));
}

SharedFrame EditedFrames::waitFor(int index, std::chrono::milliseconds timeout)
{
    if (m_runs.empty() || index < 0 || index >= m_table->frameCount())
        return nullptr;
    const std::size_t run = runOf(index);
    VideoDecoder* found = decoder(run);
    return found ? found->waitFor(sourceFrame(run, index), timeout) : nullptr;
}

std::int64_t EditedFrames::keptBytes() const
{
    std::int64_t bytes = 0;
    for (const Run& run : m_runs)
        if (run.decoder)
            bytes += run.decoder->keptBytes();
    return bytes;
}

QSize EditedFrames::displaySizeOf(int index) const
{
    if (m_runs.empty())
        return {};
    // The index is not checked here: one below zero gives the first run's size, one past the end
    // the last run's.
    return m_runs[runOf(index)].source->displaySize;
}

} // namespace media
