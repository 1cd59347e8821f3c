#pragma once
// The frames of an edited movie, numbered in the movie's display order.
//
// Each segment with a picture is decoded by a decoder of its own over its source, so that a join
// between two places of one file (frames 10 to 19, then 0 to 9) decodes both sides at once. A
// segment's decoder is made when playback comes within one segment of it and let go when it
// moves farther away, so an edited movie keeps at most three decoders whatever its edits.

#include "EditList.h"
#include "FrameSource.h"
#include "VideoDecoder.h"

#include <memory>
#include <vector>

namespace media {

class EditedFrames : public FrameSource {
public:
    explicit EditedFrames(const EditList& edits);

    // The movie's frames in movie time (ticks of the edit list's time scale); null when no
    // segment has a picture.
    std::shared_ptr<const FrameTable> table() const { return m_table; }

    void want(int index, int ahead, int behind) override;
    void retryFailedReads() override;
    SharedFrame frame(int index) const override;
    bool unavailable(int index) const override;
    SharedFrame waitFor(int index, std::chrono::milliseconds timeout) override;
    std::int64_t keptBytes() const override;
    QSize displaySizeOf(int index) const override;

private:
    struct Run {
        std::shared_ptr<const MovieSource> source;
        int firstIndex = 0; // the movie's index of the run's first frame
        int firstFrame = 0; // the source's frames [firstFrame, endFrame)
        int endFrame = 0;
        std::unique_ptr<VideoDecoder> decoder;
        bool failed = false; // the source would not open again: its frames do not come

        int frameCount() const { return endFrame - firstFrame; }
    };

    std::size_t runOf(int index) const;
    int sourceFrame(std::size_t run, int index) const { return m_runs[run].firstFrame + index - m_runs[run].firstIndex; }
    // The run's decoder, made when it has none; nullptr when its source will not open.
    VideoDecoder* decoder(std::size_t run);
    const VideoDecoder* existingDecoder(std::size_t run) const { return m_runs[run].decoder.get(); }
    void letGoFarFrom(std::size_t run);

    std::vector<Run> m_runs;
    std::shared_ptr<const FrameTable> m_table;
};

} // namespace media
