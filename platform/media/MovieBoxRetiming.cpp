/*
 * Parses a movie box into a small tree, replaces its header times and edit lists, and writes the
 * tree out again. Box sizes are worked out anew on writing, so a payload may grow without its
 * parents being adjusted. Boxes other than moov and trak are carried as plain bytes, so the sample
 * tables inside mdia, chunk offsets included, stay as they were. The work is done on a parsed
 * copy, and a box that does not fit the expected shape ends it with invalidMovie.
 */
#include "MovieBoxRetiming.h"

#include <limits>
#include <optional>

namespace media {

namespace {

// Holds either a payload or children, never both; the size is not kept.
struct Box {
    std::string type;
    std::string payload;       // a leaf's bytes after its header
    std::vector<Box> children; // the boxes of moov and trak
};

// Reads count bytes, highest first, without a bounds check: callers make sure that they are there.
std::uint64_t readBig(const std::string& bytes, std::size_t at, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Writes the low count bytes, highest first, and drops any bits above them: 600 in four bytes is
// 00 00 02 58.
void appendBig(std::string& bytes, std::uint64_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

bool isContainer(const std::string& type)
{
    return type == "moov" || type == "trak";
}

// Splits the range from from up to, not including, end into boxes that must fill it exactly; one
// bad box at any depth fails the whole parse.
std::optional<std::vector<Box>> parseBoxes(const std::string& bytes, std::size_t from, std::size_t end)
{
    std::vector<Box> boxes;
    while (from < end) {
        if (end - from < 8)
            return std::nullopt;
        std::uint64_t size = readBig(bytes, from, 4);
        std::size_t header = 8;
        // A size of 1 means that the real size follows the type in 64 bits, and 0 that the box
        // runs to the end of its range.
        if (size == 1) {
            if (end - from < 16)
                return std::nullopt;
            size = readBig(bytes, from + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = end - from;
        }
        // A size smaller than its header would make the payload length wrap around. Comparing with
        // the bytes left, not with from + size, avoids overflow.
        if (size < header || size > end - from)
            return std::nullopt;
        Box box;
        box.type = bytes.substr(from + 4, 4);
        const std::size_t bodyEnd = from + static_cast<std::size_t>(size);
        if (isContainer(box.type)) {
            auto children = parseBoxes(bytes, from + header, bodyEnd);
            if (!children)
                return std::nullopt;
            box.children = std::move(*children);
        } else {
            box.payload = bytes.substr(from + header, bodyEnd - from - header);
        }
        boxes.push_back(std::move(box));
        from = bodyEnd;
    }
    return boxes;
}

// The size counts the header too: a body of 92 bytes gives 100. Past 32 bits the header grows by
// the eight bytes of the long size.
std::string boxBytes(const std::string& type, const std::string& body)
{
    std::string bytes;
    const std::uint64_t size = body.size() + 8;
    if (size <= std::numeric_limits<std::uint32_t>::max()) {
        appendBig(bytes, size, 4);
        bytes += type;
    } else {
        appendBig(bytes, 1, 4);
        bytes += type;
        appendBig(bytes, size + 8, 8);
    }
    return bytes + body;
}

std::string writeBox(const Box& box)
{
    // A moov or trak without children also ends here and becomes a bare header, as its payload is
    // empty.
    if (box.children.empty())
        return boxBytes(box.type, box.payload);
    std::string body;
    for (const Box& child : box.children)
        body += writeBox(child);
    return boxBytes(box.type, body);
}

// mvhd and tkhd: version and flags, creation and modification times, fields of their own, then a
// duration, each time 32 bits wide in version 0 and 64 in version 1. The duration is written in
// whichever version holds it.
std::optional<std::string> retimedHeader(const std::string& payload, std::size_t ownFieldBytes,
                                         std::uint64_t duration, std::optional<std::uint32_t> timeScale)
{
    if (payload.empty())
        return std::nullopt;
    const int width = payload[0] == 1 ? 8 : 4;
    // In version 0 the duration is at byte 16 of mvhd (4 + 8 + 4) and byte 20 of tkhd (4 + 8 + 8);
    // version 1 moves each 8 bytes further.
    const std::size_t durationAt = 4 + 2 * static_cast<std::size_t>(width) + ownFieldBytes;
    if (payload.size() < durationAt + static_cast<std::size_t>(width))
        return std::nullopt;
    // Version 1 is never narrowed; version 0 widens only when the duration needs it, and then both
    // earlier times widen with it.
    const int newWidth = width == 8 || duration > std::numeric_limits<std::uint32_t>::max() ? 8 : 4;
    std::string out(1, static_cast<char>(newWidth == 8 ? 1 : 0));
    out += payload.substr(1, 3);
    appendBig(out, readBig(payload, 4, width), newWidth);
    appendBig(out, readBig(payload, 4 + static_cast<std::size_t>(width), width), newWidth);
    std::string own = payload.substr(4 + 2 * static_cast<std::size_t>(width), ownFieldBytes);
    // The scale takes the place of all the own fields, which fits only mvhd, where it is the
    // single one.
    if (timeScale) {
        own.clear();
        appendBig(own, *timeScale, 4);
    }
    out += own;
    appendBig(out, duration, newWidth);
    return out + payload.substr(durationAt + static_cast<std::size_t>(width));
}

constexpr std::size_t kMovieHeaderOwnBytes = 4;   // the time scale
constexpr std::size_t kTrackHeaderOwnBytes = 8;   // track id and a reserved word
constexpr std::uint32_t kNormalRate = 0x00010000; // 1.0 in 16.16

// One entry too large for 32 bits switches the whole list to version 1. Media times are signed, so
// their limit is half that of durations.
Box editBox(const std::vector<TrackEdit>& edits)
{
    bool wide = false;
    for (const TrackEdit& edit : edits)
        wide = wide || edit.movieDuration > std::numeric_limits<std::uint32_t>::max() ||
               edit.mediaTime > std::numeric_limits<std::int32_t>::max();
    const int width = wide ? 8 : 4;
    std::string list(1, static_cast<char>(wide ? 1 : 0));
    list += std::string(3, '\0');
    appendBig(list, edits.size(), 4);
    for (const TrackEdit& edit : edits) {
        appendBig(list, static_cast<std::uint64_t>(edit.movieDuration), width);
        // The cast keeps the two's complement bits, so a media time of -1 comes out as all ones in
        // either width.
        appendBig(list, static_cast<std::uint64_t>(edit.mediaTime), width);
        appendBig(list, kNormalRate, 4);
    }
    Box edts{"edts", {}, {}};
    edts.payload = boxBytes("elst", list);
    return edts;
}

// Returns false for a track without a usable tkhd. Its children may be partly moved out by then,
// so the caller must discard the tree.
bool retimeTrack(Box& trak, const TrackTiming& timing)
{
    std::vector<Box> children;
    bool timed = false;
    for (Box& child : trak.children) {
        // The old edit list goes even when no new one replaces it.
        if (child.type == "edts")
            continue;
        if (child.type == "tkhd") {
            auto header = retimedHeader(child.payload, kTrackHeaderOwnBytes,
                                        static_cast<std::uint64_t>(timing.movieDuration), std::nullopt);
            if (!header)
                return false;
            child.payload = std::move(*header);
            timed = true;
        }
        // The new edit list is placed just ahead of the media box.
        if (child.type == "mdia" && !timing.edits.empty())
            children.push_back(editBox(timing.edits));
        children.push_back(std::move(child));
    }
    trak.children = std::move(children);
    return timed;
}

} // namespace

Result<std::string> retimeMovieBox(const std::string& moov, const MovieTiming& timing)
{
    auto top = parseBoxes(moov, 0, moov.size());
    if (!top || top->size() != 1 || (*top)[0].type != "moov")
        return invalidMovie;
    Box& movie = (*top)[0];
    std::size_t track = 0;
    bool timed = false;
    for (Box& child : movie.children) {
        if (child.type == "mvhd") {
            auto header = retimedHeader(child.payload, kMovieHeaderOwnBytes,
                                        static_cast<std::uint64_t>(timing.duration),
                                        static_cast<std::uint32_t>(timing.timeScale));
            if (!header)
                return invalidMovie;
            child.payload = std::move(*header);
            timed = true;
        } else if (child.type == "trak") {
            // Tracks are matched by position alone. The bound is tested first, so a track beyond
            // the timed ones is refused before its timing is looked up.
            if (track >= timing.tracks.size() || !retimeTrack(child, timing.tracks[track]))
                return invalidMovie;
            ++track;
        }
    }
    // Catches a missing movie header and timings left over when the box has fewer tracks.
    if (!timed || track != timing.tracks.size())
        return invalidMovie;
    return writeBox(movie);
}

} // namespace media
