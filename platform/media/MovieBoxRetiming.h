#pragma once
// The last touch to a movie that FFmpeg's mov muxer wrote: the movie header in the edit list's
// own time scale, and the edit lists the muxer has no way to take.
//
// The muxer times the movie header in thousandths of a second, which rounds a movie of 600ths,
// and writes at most one edit a track; a flattened movie keeps its own scale and shows its
// picture track through one edit per run of copied samples.

#include "FlatTrack.h"
#include "MovieToolbox.h"
#include "Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace media {

struct TrackTiming {
    std::int64_t movieDuration = 0; // in the movie's time scale
    std::vector<TrackEdit> edits;   // none: the track keeps no edit list
};

struct MovieTiming {
    TimeScale timeScale = 600;
    std::int64_t duration = 0;
    std::vector<TrackTiming> tracks; // in the order of the movie's tracks
};

// The movie box (header included) with its movie header and every track header timed in the
// given scale, and each track's edit list replaced by its edits. invalidMovie when the box is
// not the kind the muxer writes, or its tracks are not the ones timed.
Result<std::string> retimeMovieBox(const std::string& moov, const MovieTiming& timing);

} // namespace media
