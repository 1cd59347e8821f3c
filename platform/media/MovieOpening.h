#pragma once
// The whole open of a movie file: the container's header, the choice of tracks, the frame table,
// the video decoder and its first frame, parsed once and under one deadline.
//
// The work runs on a thread of its own, so that a header FFmpeg takes seconds to parse without
// reading (which no read deadline can stop) still leaves the player after the deadline: the
// open is then refused, and the thread finishes and frees its work by itself.

#include "EditList.h"
#include "FrameTable.h"
#include "MediaFile.h"
#include "MovieToolbox.h"
#include "Result.h"
#include "VideoDecoder.h"

#include <QSize>

#include <memory>

namespace media {

struct OpenedMovie {
    int audioIndex = -1; // the sound track to play, or none
    int videoIndex = -1; // the picture track, or none
    // A movie with a picture has these; a movie of sound alone only its length.
    std::unique_ptr<VideoDecoder> decoder;
    std::shared_ptr<const FrameTable> table;
    AVRational timeBase{1, 1};
    TimeScale timeScale = 600;
    QSize displaySize;
    int firstIndex = 0; // the first frame that decodes
    double durationSeconds = 0;
};

// Opens the movie, waiting at most until the deadline.
Result<OpenedMovie> openMovieWithin(std::shared_ptr<MediaFile> file, Deadline deadline);

// The opened movie as the source of an edit list.
std::shared_ptr<const MovieSource> sourceOf(std::shared_ptr<MediaFile> file, const OpenedMovie& opened);

} // namespace media
