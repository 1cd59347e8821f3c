#pragma once
// What a QuickTime file's box headers claim, read before FFmpeg parses them, where FFmpeg would
// spend without bound on what they claim.
//
// Edit lists. FFmpeg applies a track's edit list by rebuilding the track's whole index once per
// edit, in the header parse, which asks no interrupt callback: an edit list of 60,000 one-tick
// edits keeps a core busy for half a minute and takes a gigabyte, long after the open has been
// given up. A real movie has a few edits (a cut, the priming of a decoder); past
// kMaxAppliedEdits the list is damage, and the movie is opened with every frame and only the
// first edit's offset, which is what FFmpeg does without its full edit-list handling.
//
// Fragments. A fragment's run of samples (moof/traf/trun) names how many samples it holds, and
// FFmpeg allocates index entries for all of them at once: 0x01FFFFFF samples take 1.1 GB, in each
// demuxer of the file. A run that claims more samples than the file has bytes cannot be, and the
// file is refused as damaged.

#include <atomic>
#include <cstdint>

namespace media {

class MediaFile;

inline constexpr std::uint32_t kMaxAppliedEdits = 1000;

struct HeaderClaims {
    std::uint32_t longestEditList = 0; // entries of the longest moov/trak/edts/elst
    std::uint32_t largestRun = 0;      // samples of the largest moof/traf/trun
};

// What the file's headers claim; zeros for a file that is no QuickTime file. Reads only box
// headers and counts, a bounded number of them, and stops early once stop is set.
HeaderClaims ScanHeaders(MediaFile& file, const std::atomic<bool>& stop);

} // namespace media
