#pragma once
// The picture track of a flattened movie whose segments all come from sources of one kind (one
// codec, size, pixel format and codec setup): every frame of the segments, and nothing else, so
// that a reader shows exactly the movie whether or not it honours edit lists.
//
// Whole groups of pictures are the sources' own samples, copied without decoding; the frames of a
// group that a cut splits are encoded anew (CutPlan.h, PartEncoder.h), which only H.264 sources
// need, since every frame of an intra-only codec starts a group. Each copied group starts at a
// keyframe that begins a fresh sequence (CleanStarts.h), and where the movie has encoded parts it
// carries the source's parameter sets in-band (AvcBitstream.h).
//
// The parts have different reordering (an encoded part has no B-frames), so the track keeps one
// lead between a frame's decode and presentation times at every group start, the longest a
// copied group has: a copied group is decoded from the lead before its first frame, an encoded
// frame exactly the lead before it is shown. Decode times then rise across every join, and the
// track's one edit is the ordinary one for that lead.
//
// Where the sources' samples are not the frames their tables list (an edited source, whose reader
// restarts decoding; an open group), next() fails and refused() tells that the movie is to be
// encoded anew.

#include "CutPlan.h"
#include "EditList.h"
#include "FlatTrack.h"
#include "PartEncodings.h"
#include "PictureReader.h"

#include <deque>
#include <map>
#include <memory>
#include <string>

namespace media {

class SmartCutVideo : public FlatTrack {
public:
    // A null pointer when the segments' pictures are not all of one kind that the mov muxer
    // takes, some segment has no picture, or a split group would need an encoder for a codec
    // other than H.264: such a movie is encoded anew whole.
    static Result<std::unique_ptr<SmartCutVideo>> create(const EditList& edits);
    ~SmartCutVideo() override;
    SmartCutVideo(const SmartCutVideo&) = delete;
    SmartCutVideo& operator=(const SmartCutVideo&) = delete;

    const AVCodecParameters& parameters() const override { return *m_parameters; }
    AVRational timeBase() const override { return m_timeBase; }
    Result<PacketPtr> next() override;
    std::vector<TrackEdit> edits() const override;

    bool refused() const { return m_refused; }

private:
    SmartCutVideo(const EditList& edits, AVCodecParameters* parameters, AVRational timeBase,
                  std::vector<CutPart> parts);
    std::int64_t toTrack(const MovieSource& source, std::int64_t ticks) const;
    void placeSegments();
    std::int64_t reorderLead(const CutPart& part) const;
    void learnLead();
    void startEncodings();
    PictureReader& readerOf(const MovieSource& source);
    OSErr startPart();
    OSErr startCopy(const CutPart& part);
    OSErr copyNext(const CutPart& part);
    OSErr takeEncoded(const CutPart& part);
    OSErr copySample(const CutPart& part, PacketPtr packet);
    OSErr place(PacketPtr packet, std::int64_t pts, std::int64_t dts);
    OSErr refuse();

    const EditList& m_edits;
    AVCodecParameters* m_parameters;
    AVRational m_timeBase;
    std::vector<CutPart> m_parts;
    std::vector<std::int64_t> m_segmentOffsets; // from a source's times (in track ticks) to the track's
    std::int64_t m_lead = 0;
    std::string m_inBandSets; // put before every copied keyframe; empty when nothing is encoded
    std::unique_ptr<PartEncodings> m_encodings;
    std::vector<std::size_t> m_encodingOf; // each part's index among the encoded ones
    std::map<const MediaFile*, std::unique_ptr<PictureReader>> m_readers;

    std::size_t m_part = 0;
    bool m_inPart = false;
    int m_copied = 0;             // samples of the copied run so far
    std::int64_t m_runLead = 0;   // the copied run's own lead at its first keyframe
    bool m_timedByFrames = false; // the run's source gives no decode times: they follow its frames
    bool m_anyPlaced = false;
    std::int64_t m_lastDts = 0;
    bool m_refused = false;
    std::deque<PacketPtr> m_ready;
};

} // namespace media
