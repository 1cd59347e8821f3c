#pragma once
// What a file is that FFmpeg would not open as a movie: nothing at all, text, a container the
// player does not read, or one it reads whose contents are damaged.

#include "Failure.h"
#include "MediaFile.h"

namespace media {

// The failure of openDemuxer with the result it gives (code) for FFmpeg's error, told apart by
// probing the file's first bytes again through the demuxer's own I/O, deadline and all.
Failure refusalOf(Demuxer& demuxer, OSErr code, int ffmpegError);

} // namespace media
