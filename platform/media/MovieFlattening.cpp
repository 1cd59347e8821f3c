#include "MovieFlattening.h"

#include "EncodedVideo.h"
#include "FlatMovieMuxer.h"
#include "FlatSound.h"
#include "MovieOpening.h"
#include "SmartCutVideo.h"
#include "files/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <new>
#include <system_error>
#include <unistd.h>

namespace media {

namespace {

namespace fs = std::filesystem;

// Links longer than this chain are a loop, as the kernel's own limit (ELOOP) has it.
constexpr int kMaxLinkHops = 40;
// Reading the new file back reads all its samples where the picture has B-frames; a slow disk
// still does this much a second.
constexpr std::int64_t kCheckBytesPerSecond = 20 << 20;
// A copy that cannot show the frames exactly is encoded anew.
constexpr int kMaxAttempts = 2;

enum class Method { Copy, Encode };

// Where the new file goes. A symbolic link is followed (relative links from their own folder),
// so that the new file replaces what the link points to and the link stays a link.
std::string resolvedTarget(const std::string& path)
{
    fs::path target = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error)))
            break;
        const fs::path link = fs::read_symlink(target, error);
        if (error)
            break;
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return target.string();
}

OSErr errorOfErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return dskFulErr;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return wrPermErr;
    case ENOENT:
    case ENOTDIR:
        return fnfErr;
    case ENOMEM:
        return memFullErr;
    default:
        return ioErr;
    }
}

bool hasPicture(const EditList& edits)
{
    return std::any_of(edits.segments().begin(), edits.segments().end(),
                       [](const Segment& segment) { return segment.source->hasPicture(); });
}

// The frames the new movie shows: every segment's, and the black one an encoded movie starts
// with where its first segment has no picture. A frame that starts where its segment ends (a
// last frame whose length its file does not give) is no part of any movie file.
int expectedFrames(const EditList& edits, Method method)
{
    int frames = 0;
    for (std::size_t i = 0; i < edits.segments().size(); ++i) {
        const Segment& segment = edits.segments()[i];
        for (int frame = segment.firstFrame(); frame < segment.endFrame(); ++frame)
            frames += edits.offsetInSegment(i, segment.source->table->pts(frame)) < edits.segmentDuration(i);
    }
    const bool blackFirst = method == Method::Encode && !edits.segments().front().source->hasPicture();
    return frames + (blackFirst ? 1 : 0);
}

// The longest a frame of the movie lasts, from its sources' frame tables.
double longestFrameSeconds(const EditList& edits)
{
    double longest = 0;
    for (const Segment& segment : edits.segments()) {
        const FrameTable* table = segment.source->table.get();
        for (int frame = segment.firstFrame(); table && frame < segment.endFrame(); ++frame) {
            const std::int64_t end =
                frame + 1 < table->frameCount() ? table->pts(frame + 1) : table->endPts();
            longest = std::max(longest,
                               static_cast<double>(end - table->pts(frame)) * av_q2d(segment.source->tick));
        }
    }
    return longest;
}

struct Tracks {
    std::unique_ptr<SmartCutVideo> copied;
    std::unique_ptr<EncodedVideo> encoded;
    std::unique_ptr<FlatSound> sound;

    FlatTrack* video() const { return copied ? static_cast<FlatTrack*>(copied.get()) : encoded.get(); }
    std::vector<FlatTrack*> all() const
    {
        std::vector<FlatTrack*> tracks;
        if (video())
            tracks.push_back(video());
        if (sound)
            tracks.push_back(sound.get());
        return tracks;
    }
};

OSErr makeTracks(const EditList& edits, Method& method, Tracks& tracks)
{
    if (hasPicture(edits) && method == Method::Copy) {
        auto copied = SmartCutVideo::create(edits);
        if (!copied.ok())
            return copied.error();
        tracks.copied = copied.take();
        if (!tracks.copied)
            method = Method::Encode;
    }
    if (hasPicture(edits) && method == Method::Encode) {
        auto encoded = EncodedVideo::create(edits);
        if (!encoded.ok())
            return encoded.error();
        tracks.encoded = encoded.take();
    }
    auto sound = FlatSound::create(edits);
    if (!sound.ok())
        return sound.error();
    tracks.sound = sound.take();
    return noErr;
}

// A track's next packet, waiting its turn.
struct Lane {
    FlatTrack* track = nullptr;
    PacketPtr next;

    OSErr advance()
    {
        auto packet = track->next();
        if (!packet.ok())
            return packet.error();
        next = packet.take();
        return noErr;
    }
    double nextSeconds() const { return static_cast<double>(next->dts) * av_q2d(track->timeBase()); }
};

// Writes the tracks' packets interleaved by time, so that a player reading the file in order
// finds picture and sound together.
OSErr writePackets(FlatMovieMuxer& muxer, const std::vector<FlatTrack*>& tracks)
{
    std::vector<Lane> lanes;
    for (FlatTrack* track : tracks) {
        lanes.push_back(Lane{track, nullptr});
        if (const OSErr started = lanes.back().advance(); started != noErr)
            return started;
    }
    for (;;) {
        Lane* earliest = nullptr;
        for (Lane& lane : lanes)
            if (lane.next && (!earliest || lane.nextSeconds() < earliest->nextSeconds()))
                earliest = &lane;
        if (!earliest)
            return noErr;
        const auto track = static_cast<std::size_t>(earliest - lanes.data());
        if (const OSErr written = muxer.write(track, std::move(earliest->next)); written != noErr)
            return written;
        if (const OSErr advanced = earliest->advance(); advanced != noErr)
            return advanced;
    }
}

MovieTiming timingOf(const EditList& edits, const Tracks& tracks)
{
    MovieTiming timing;
    timing.timeScale = edits.timeScale();
    timing.duration = edits.duration();
    for (FlatTrack* track : tracks.all())
        timing.tracks.push_back(TrackTiming{edits.duration(), track->edits()});
    return timing;
}

// One whole writing of the movie into the file, from its start. withSound tells whether it has a
// sound track: a source's sound that FFmpeg cannot decode is silent, as in the player.
OSErr writeMovie(const EditList& edits, int fd, Method& method, bool& withSound)
{
    if (::ftruncate(fd, 0) != 0)
        return errorOfErrno(errno);
    Tracks tracks;
    if (const OSErr made = makeTracks(edits, method, tracks); made != noErr)
        return made;
    withSound = tracks.sound != nullptr;
    const int videoScale = tracks.video() ? tracks.video()->timeBase().den : 0;
    auto muxer = FlatMovieMuxer::create(fd, videoScale);
    if (!muxer.ok())
        return muxer.error();
    OSErr written = muxer.value()->begin(tracks.all());
    if (written == noErr)
        written = writePackets(*muxer.value(), tracks.all());
    if (written != noErr && tracks.copied && tracks.copied->refused()) {
        method = Method::Encode;
        return written;
    }
    if (written != noErr)
        return written;
    return muxer.value()->finish(timingOf(edits, tracks));
}

// Reads the new file back as the player would open it: the frames and the length of the movie.
OSErr checkWritten(const std::string& path, const EditList& edits, Method method, bool withSound)
{
    auto file = MediaFile::open(path);
    if (!file.ok())
        return file.error();
    const auto deadline = std::chrono::steady_clock::now() + kOpenDeadline +
                          std::chrono::seconds(file.value()->sizeBytes() / kCheckBytesPerSecond);
    auto opened = openMovieWithin(file.value(), deadline);
    if (!opened.ok())
        return invalidMovie;
    const OpenedMovie& movie = opened.value();
    if (hasPicture(edits) != (movie.table != nullptr) || withSound != (movie.audioIndex >= 0))
        return invalidMovie;
    if (movie.table && movie.table->frameCount() != expectedFrames(edits, method))
        return invalidMovie;
    const double seconds = static_cast<double>(edits.duration()) / edits.timeScale();
    const double tolerance = longestFrameSeconds(edits) + 1.0 / edits.timeScale();
    return std::abs(movie.durationSeconds - seconds) <= tolerance ? noErr : invalidMovie;
}

OSErr writeChecked(const EditList& edits, AtomicFile& file)
{
    Method method = Method::Copy;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const Method tried = method;
        bool withSound = false;
        const OSErr written = writeMovie(edits, file.fd(), method, withSound);
        if (written != noErr && method != tried)
            continue;
        if (written != noErr)
            return written;
        const OSErr checked = checkWritten(file.temporaryPath(), edits, method, withSound);
        // Copied samples that do not read back as the movie are a source the copy does not
        // understand; encoding anew still saves the movie.
        if (checked == invalidMovie && method == Method::Copy) {
            method = Method::Encode;
            continue;
        }
        return checked;
    }
    return invalidMovie;
}

} // namespace

OSErr flattenEditList(const EditList& edits, const std::string& targetPath)
{
    if (edits.empty() || edits.duration() <= 0 || targetPath.empty())
        return paramErr;
    try {
        AtomicFile file(resolvedTarget(targetPath));
        if (const OSErr written = writeChecked(edits, file); written != noErr)
            return written;
        if (::fsync(file.fd()) != 0)
            return errorOfErrno(errno);
        file.commit();
        return noErr;
    } catch (const std::system_error& error) {
        return errorOfErrno(error.code().value());
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
}

} // namespace media
