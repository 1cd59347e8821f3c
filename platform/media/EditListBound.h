#pragma once
// How long a QuickTime file's edit lists are, read from its box headers before FFmpeg parses it.
//
// FFmpeg applies a track's edit list by rebuilding the track's whole index once per edit, in the
// header parse, which asks no interrupt callback: an edit list of 60,000 one-tick edits keeps a
// core busy for half a minute and takes a gigabyte, long after the open has been given up. A
// real movie has a few edits (a cut, the priming of a decoder); past kMaxAppliedEdits the list is
// damage, and the movie is opened with every frame and only the first edit's offset, which is
// what FFmpeg does without its full edit-list handling.

#include <atomic>
#include <cstdint>

namespace media {

class MediaFile;

inline constexpr std::uint32_t kMaxAppliedEdits = 1000;

// The most entries any track's edit list (moov/trak/edts/elst) has; 0 for a file that has none or
// is no QuickTime file. Reads only box headers, a bounded number of them, and stops early once
// stop is set.
std::uint32_t LongestEditList(MediaFile& file, const std::atomic<bool>& stop);

} // namespace media
