#pragma once
// The picture track of a flattened movie whose segments all come from sources of one kind (one
// codec, size, pixel format and codec setup): the sources' own samples, copied without decoding,
// and an edit list that shows exactly the segments' frames.
//
// Each segment becomes a run of samples in decode order, from the keyframe that starts the group
// of its first frame through the last sample shown in it; the runs lie end to end in the track's
// media time, each later than everything before it, and one edit per run shows the run's frames.
// A reader decodes a run from its keyframe and drops the frames outside the edit, as FFmpeg's
// mov demuxer does.
//
// That demuxer times an edit's frames from the decode time of the first sample it shows, not
// from the edit's media time, so frames of two edits would overlap by the reorder delay wherever
// an edit starts on a frame decoded after later ones. Every run therefore has its decode times
// set so that the first sample it shows is decoded exactly the lead before its first frame is
// presented, one lead for the whole track. The samples ahead of that one are shown by no edit,
// so they are stamped a tick apart just before it; the demuxer dates them back from the edit's
// start by those gaps, and a group dated back by its own length would leave the demuxer's index
// out of time order, where seeks land in the wrong edit. A run of reordered frames ends with its
// keyframe once more, shown by no edit, where the demuxer stops reading on past the edit.
//
// Each run starts at a keyframe that begins a fresh sequence (CleanStarts.h); a source that is
// itself an edited movie restarts decoding at each of its own edits, and a segment that spans
// such a restart becomes one run and one edit per part. Where the frames cannot be shown
// exactly so, next() fails and refusal() says whether a longer lead or encoding anew is needed.

#include "EditList.h"
#include "FlatTrack.h"
#include "PictureReader.h"

#include <deque>
#include <map>
#include <memory>

namespace media {

class CopiedVideo : public FlatTrack {
public:
    // A null pointer when the segments' pictures are not all of one kind that the mov muxer
    // takes, or some segment has no picture: such a movie is encoded anew. leastLead is in the
    // track's ticks.
    static Result<std::unique_ptr<CopiedVideo>> create(const EditList& edits, std::int64_t leastLead);
    ~CopiedVideo() override;
    CopiedVideo(const CopiedVideo&) = delete;
    CopiedVideo& operator=(const CopiedVideo&) = delete;

    const AVCodecParameters& parameters() const override { return *m_parameters; }
    AVRational timeBase() const override { return m_timeBase; }
    Result<PacketPtr> next() override;
    std::vector<TrackEdit> edits() const override { return m_trackEdits; }

    // Why next() failed, where copying cannot show the frames exactly as they are: a run needs
    // a longer lead than the one chosen (write again with leadNeeded()), or the source's samples
    // do not match its frames (encode anew).
    enum class Refusal { None, LongerLead, NotCopyable };
    Refusal refusal() const { return m_refusal; }
    std::int64_t lead() const { return m_lead; }
    std::int64_t leadNeeded() const { return m_leadNeeded; }

private:
    struct Copied {
        PacketPtr packet;
        std::int64_t pts = 0; // in the track's ticks, before the run's offset
        std::int64_t dts = 0; // kUntimed where the demuxer gave none
        std::int64_t duration = 0;
    };
    // The part of a segment that one source decodes without a restart.
    struct Piece {
        std::int64_t firstFrameTicks = 0; // the source's time of its first frame
        std::int64_t firstFrame = 0;      // the same in the track's ticks
        std::int64_t offset = 0;          // from the source's times (in track ticks) to the track's
        int shown = 0;
        std::vector<Copied> ahead; // samples before the first one shown, not yet stamped
        PacketPtr restart;         // the keyframe its run starts at
    };

    CopiedVideo(const EditList& edits, AVCodecParameters* parameters, AVRational timeBase);
    PictureReader& readerOf(const MovieSource& source);
    std::int64_t toTrack(const MovieSource& source, std::int64_t ticks) const;
    OSErr learnLead();
    OSErr startSegment();
    OSErr enterSegment(Result<PacketPtr> first);
    OSErr take(PacketPtr packet, bool restarted);
    OSErr startShowing(Copied first);
    OSErr stamp(Copied copied);
    // Closes the piece's run and its edit; last: no run follows it.
    OSErr endPiece(std::int64_t endTicks, bool last);
    OSErr refuse(Refusal refusal);

    const EditList& m_edits;
    AVCodecParameters* m_parameters;
    AVRational m_timeBase;
    std::int64_t m_lead = 0;
    std::int64_t m_leadNeeded = 0;
    Refusal m_refusal = Refusal::None;
    std::map<const MediaFile*, std::unique_ptr<PictureReader>> m_readers;

    std::size_t m_segment = 0;
    bool m_inSegment = false;
    int m_shownInSegment = 0;
    std::int64_t m_startTicks = 0, m_endTicks = 0; // the segment's span in its source's ticks
    std::int64_t m_endInTrack = 0;                 // its end in track ticks, before the offset
    KeyPoint m_key;                                // where its first frame's group starts
    Piece m_piece;

    bool m_anyStamped = false;
    std::int64_t m_lastDts = 0;
    std::int64_t m_maxPts = 0;
    std::int64_t m_floor = 0; // every later run is presented at or after this
    std::deque<PacketPtr> m_ready;
    std::vector<TrackEdit> m_trackEdits;
};

} // namespace media
