#pragma once
// One source's picture track read in file order, for copying its samples: a seek to the group of
// a frame, and where decoding restarts in a source that is itself an edited movie.
//
// FFmpeg's demuxer gives an edited movie's edits one after another, each from the keyframe where
// its decoding starts, with the samples only decoded (before and after what the edit shows)
// flagged as discarded. Its index is then out of time order around each edit, so that a seek
// may land anywhere there; a seek that lands after the group is followed by a reading from the
// file's start.

#include "EditList.h"
#include "FfmpegHandles.h"
#include "FrameTable.h"
#include "Result.h"

#include <memory>

namespace media {

inline bool isKey(const AVPacket& packet)
{
    return packet.flags & AV_PKT_FLAG_KEY;
}
inline bool isDiscarded(const AVPacket& packet)
{
    return packet.flags & AV_PKT_FLAG_DISCARD;
}

// A keyframe from which the group's frames decode: the group's own or one before it. Decode times
// are compared rather than packets matched, since a group whose keyframe only an edit of an
// edited source decodes has no keyframe of its own in the frame table. Some demuxers (Matroska's)
// give the first packets after a seek no decode time; their presentation times tell as well.
bool startsGroupOrEarlier(const AVPacket& packet, const KeyPoint& key);

class PictureReader {
public:
    static Result<std::unique_ptr<PictureReader>> open(const MovieSource& source);

    const AVCodecParameters& parameters() const { return *m_stream->codecpar; }
    // The picture track as the demuxer now reading it describes it (a decoder is opened from it).
    const AVStream& stream() const { return *m_stream; }
    // The next packet of the picture track, or a null one at its end. restarted tells that
    // decoding starts afresh at this packet: the decode times go back, or a keyframe follows a
    // keyframe that was only there to end the edit before.
    Result<PacketPtr> read(bool& restarted);
    // Goes to a keyframe at or before the group's and gives its packet; reads from the file's
    // start where the seek lands elsewhere.
    Result<PacketPtr> seekTo(const KeyPoint& key);
    // The file's first packet, from a demuxer opened anew.
    Result<PacketPtr> fromStart();
    bool readsFromStart() const { return m_fromTheStart; }

private:
    PictureReader(const MovieSource& source, DemuxerPtr demuxer);

    const MovieSource& m_source;
    DemuxerPtr m_demuxer;
    const AVStream* m_stream;
    bool m_havePrevious = false;
    std::int64_t m_previousDts = 0;
    bool m_previousWasDiscardedKey = false;
    bool m_fromTheStart = false;
};

} // namespace media
