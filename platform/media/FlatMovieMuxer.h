#pragma once
// Writes a QuickTime movie into an open file descriptor with FFmpeg's mov muxer, the movie box
// last, and retimes that box once the samples are in (MovieBoxRetiming.h).
//
// The descriptor is written from offset 0 and may be write-only: the muxer's movie box is kept
// as it is written rather than read back. A failed write leaves the file unfinished; its errno is
// kept so that a full disk can be told from other failures.

#include "FfmpegHandles.h"
#include "FlatTrack.h"
#include "MovieBoxRetiming.h"
#include "Result.h"

#include <memory>
#include <string>
#include <vector>

namespace media {

class FlatMovieMuxer {
public:
    // videoTimeScale is the track time scale the picture track is to keep (0: the muxer's choice).
    static Result<std::unique_ptr<FlatMovieMuxer>> create(int fd, int videoTimeScale);
    ~FlatMovieMuxer();
    FlatMovieMuxer(const FlatMovieMuxer&) = delete;
    FlatMovieMuxer& operator=(const FlatMovieMuxer&) = delete;

    // Adds the tracks, in the order the movie box lists them, and writes the file's header.
    OSErr begin(const std::vector<FlatTrack*>& tracks);
    // A packet of a track, stamped in that track's time base; packets of one track come in
    // decode order.
    OSErr write(std::size_t track, PacketPtr packet);
    // Finishes the file. Edits in the timing are in the tracks' own time bases.
    OSErr finish(MovieTiming timing);

    // The errno of the first failed write or seek, or 0.
    int failedErrno() const;

    struct Output;

private:
    explicit FlatMovieMuxer(std::unique_ptr<Output> output);
    OSErr failure(int ffmpegError) const;

    std::unique_ptr<Output> m_output;
    AVFormatContext* m_format = nullptr;
    std::vector<AVRational> m_trackTimeBases;
};

} // namespace media
