// What a refusal means to a person: every text about a file the toolbox would not open is made
// here.

#include "Failure.h"

#include "MediaFile.h"

#include <array>
#include <string_view>

namespace media {

namespace {

struct ContainerName {
    // Compared as a whole, so a demuxer with several names needs its full list here, in FFmpeg's
    // order.
    std::string_view ffmpegName;
    std::string_view shown; // with its article, as it stands in a phrase
};

// The containers people meet, under the names they know them by. FFmpeg's own names are for
// developers ("png_pipe", "mov,mp4,m4a,3gp,3g2,mj2").
constexpr std::array kContainerNames{
    ContainerName{"mov,mp4,m4a,3gp,3g2,mj2", "a QuickTime or MP4 movie"},
    ContainerName{"matroska,webm", "a Matroska or WebM file"},
    ContainerName{"avi", "an AVI file"},
    ContainerName{"ogg", "an Ogg file"},
    ContainerName{"wav", "a WAV file"},
    ContainerName{"mp3", "an MP3 file"},
    ContainerName{"flac", "a FLAC file"},
    ContainerName{"aac", "an AAC file"},
    ContainerName{"flv", "a Flash video file"},
    ContainerName{"asf", "a Windows Media file"},
    ContainerName{"mpeg", "an MPEG program stream"},
    ContainerName{"mpegts", "an MPEG transport stream"},
    ContainerName{"mpegvideo", "an MPEG video stream"},
    ContainerName{"dv", "a DV file"},
    ContainerName{"rm", "a RealMedia file"},
    ContainerName{"yuv4mpegpipe", "a YUV4MPEG file"},
    ContainerName{"hls", "an HLS playlist"},
    ContainerName{"png_pipe", "a PNG picture"},
    ContainerName{"jpeg_pipe", "a JPEG picture"},
    ContainerName{"gif", "a GIF picture"},
    ContainerName{"bmp_pipe", "a BMP picture"},
};

// Both results carry an article, so callers only put "it is " in front. A name missing from the
// table is quoted as FFmpeg gives it: "webvtt" becomes a file of the kind FFmpeg calls "webvtt".
// An empty name would leave empty quotes, which is why damaged() tests for one first.
std::string containerShown(const std::string& ffmpegName)
{
    for (const ContainerName& name : kContainerNames)
        if (name.ffmpegName == ffmpegName)
            return std::string(name.shown);
    return "a file of the kind FFmpeg calls \"" + ffmpegName + "\"";
}

// FFmpeg's or the system's words in brackets after a phrase, where there are any.
std::string withDetail(std::string phrase, const std::string& detail)
{
    return detail.empty() ? phrase : phrase + " (" + detail + ")";
}

// Container "avi" with detail "bad index" gives "it is an AVI file, but it is damaged (bad
// index)"; with both empty it is just "it is a damaged movie".
std::string damaged(const Failure& failure)
{
    const std::string what = failure.container.empty()
                                 ? std::string("it is a damaged movie")
                                 : "it is " + containerShown(failure.container) + ", but it is damaged";
    return withDetail(what, failure.detail);
}

} // namespace

// Several codes may share a kind, and some kinds, such as EmptyFile, TextFile and Deadline, cannot
// be told from a code and are never returned here. A code without a case, noErr among them, gives
// Other.
FailureKind kindOf(OSErr code)
{
    switch (code) {
    case badFileFormat:
        return FailureKind::NotAMovie;
    case invalidMovie:
    case badImageDescription:
        return FailureKind::Damaged;
    case movieTooLarge:
        return FailureKind::TooLarge;
    case readErr:
        return FailureKind::ReadFailed;
    case memFullErr:
        return FailureKind::OutOfMemory;
    case fnfErr:
        return FailureKind::Missing;
    case permErr:
        return FailureKind::Unreadable;
    default:
        return FailureKind::Other;
    }
}

// Chooses by kind alone and never looks at the code, so a Failure whose kind was left at its
// default gets the general phrase whatever its code. A caller holding only a code has to go
// through kindOf() first.
std::string describeFailure(const Failure& failure)
{
    switch (failure.kind) {
    case FailureKind::NotAMovie:
        return "it is not a movie file";
    case FailureKind::EmptyFile:
        return "it is an empty file, not a movie";
    case FailureKind::TextFile:
        return "it is a text file, not a movie";
    case FailureKind::UnreadContainer:
        // This kind needs the container's name filled in: "ogg" gives "it is an Ogg file, which
        // the player cannot read".
        return "it is " + containerShown(failure.container) + ", which the player cannot read";
    case FailureKind::Damaged:
        return damaged(failure);
    case FailureKind::NoDecodableTrack:
        return "it has no picture or sound track the player can decode";
    case FailureKind::UndecodablePicture:
        return withDetail("it has a picture track the player cannot decode", failure.detail);
    case FailureKind::TooLarge:
        return withDetail("it is a movie larger than the player can take", failure.detail);
    case FailureKind::Deadline:
        // The number follows the constant, but the unit is fixed in the text, so kOpenDeadline has
        // to stay in seconds.
        return "it took longer than " + std::to_string(kOpenDeadline.count()) + " s to read";
    case FailureKind::ReadFailed:
        return withDetail("it could not be read", failure.detail);
    case FailureKind::Missing:
        return "it does not exist";
    case FailureKind::NotAFile:
        return "it is not a file";
    case FailureKind::Unreadable:
        return withDetail("it cannot be read", failure.detail);
    case FailureKind::OutOfMemory:
        return "there was not enough memory to open it";
    // With Other listed and no default, a compiler that warns about unhandled enumerators can
    // point out a kind added without a phrase.
    case FailureKind::Other:
        break;
    }
    return "the player cannot open it";
}

} // namespace media
