#pragma once
// Why the toolbox refused a file, beyond its 16-bit result.
//
// The result stays what callers compare. The kind, the container FFmpeg recognised and FFmpeg's
// own words are what a person needs to hear, and describeFailure is the one place that turns
// them into words.

#include "MovieToolbox.h"

#include <string>

namespace media {

enum class FailureKind {
    Other,              // nothing more is known than the result
    NotAMovie,          // FFmpeg recognises no container in it
    EmptyFile,          // not a byte in it
    TextFile,           // no container, and its first bytes are text
    UnreadContainer,    // a container FFmpeg knows and the player does not open
    Damaged,            // a container the player opens, whose contents do not hold together
    NoDecodableTrack,   // neither a picture nor a sound track the player can decode
    UndecodablePicture, // a picture track in a codec no decoder takes
    TooLarge,           // beyond the 16-bit box or the player's caps
    Deadline,           // the open took longer than kOpenDeadline
    ReadFailed,         // the system refused a read
    Missing,            // no file at the path
    NotAFile,           // a folder, a FIFO or a device
    Unreadable,         // the file's rights forbid reading it
    OutOfMemory,        // an allocation failed
};

struct Failure {
    OSErr code = noErr;
    FailureKind kind = FailureKind::Other;
    // FFmpeg's name of the container it recognised ("wav", "mov,mp4,m4a,3gp,3g2,mj2"), or empty.
    std::string container;
    // FFmpeg's or the system's own words on what went wrong, or on which codec was missing.
    std::string detail;
};

// The kind a bare result stands for where nothing more is known of it.
FailureKind kindOf(OSErr code);

// One phrase for a person, starting in lower case and without a full stop, so that it can end a
// line on standard error or, capitalised, stand as a sentence in a box:
// "it is an Ogg file, which the player cannot read".
std::string describeFailure(const Failure& failure);

} // namespace media
