#include "EditListBound.h"

#include "MediaFile.h"

#include <algorithm>
#include <array>
#include <optional>

namespace media {

namespace {

// Far more boxes than any movie's header holds at the levels walked; a damaged file that seems
// to hold more is not walked further.
constexpr int kMostBoxesWalked = 4096;

std::uint32_t be32(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           bytes[3];
}

constexpr std::uint32_t fourCc(const char (&name)[5])
{
    return std::uint32_t(static_cast<unsigned char>(name[0])) << 24 |
           std::uint32_t(static_cast<unsigned char>(name[1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(name[2])) << 8 | static_cast<unsigned char>(name[3]);
}

struct BoxHeader {
    std::uint32_t type = 0;
    std::int64_t body = 0; // where the box's contents start
    std::int64_t end = 0;
};

class BoxWalk {
public:
    BoxWalk(MediaFile& file, const std::atomic<bool>& stop) : m_file(file), m_stop(stop) {}

    // The box that starts at `at`, which must end by `limit`; nullopt for one that does not fit.
    std::optional<BoxHeader> headerAt(std::int64_t at, std::int64_t limit)
    {
        std::array<std::uint8_t, 16> bytes{};
        if (m_stop || ++m_walked > kMostBoxesWalked || limit - at < 8)
            return std::nullopt;
        const int got =
            m_file.read(bytes.data(), static_cast<int>(std::min<std::int64_t>(16, limit - at)), at);
        if (got < 8)
            return std::nullopt;
        std::int64_t size = be32(bytes.data());
        std::int64_t headerBytes = 8;
        if (size == 1) {
            if (got < 16)
                return std::nullopt;
            size = static_cast<std::int64_t>(std::uint64_t{be32(bytes.data() + 8)} << 32 |
                                             be32(bytes.data() + 12));
            headerBytes = 16;
        } else if (size == 0) {
            size = limit - at;
        }
        if (size < headerBytes || size > limit - at)
            return std::nullopt;
        return BoxHeader{be32(bytes.data() + 4), at + headerBytes, at + size};
    }

    // Calls visit for each box of that type among the boxes that fill [from, to).
    template <typename Visit>
    void eachOfType(std::int64_t from, std::int64_t to, std::uint32_t type, Visit visit)
    {
        for (std::int64_t at = from; at < to;) {
            const std::optional<BoxHeader> box = headerAt(at, to);
            if (!box)
                return;
            if (box->type == type)
                visit(*box);
            at = box->end;
        }
    }

    // The entry count of an edit list box.
    std::uint32_t entries(const BoxHeader& list)
    {
        std::array<std::uint8_t, 8> bytes{};
        if (list.end - list.body < 8 || m_file.read(bytes.data(), 8, list.body) < 8)
            return 0;
        return be32(bytes.data() + 4);
    }

private:
    MediaFile& m_file;
    const std::atomic<bool>& m_stop;
    int m_walked = 0;
};

} // namespace

std::uint32_t LongestEditList(MediaFile& file, const std::atomic<bool>& stop)
{
    BoxWalk walk(file, stop);
    std::uint32_t longest = 0;
    walk.eachOfType(0, file.sizeBytes(), fourCc("moov"), [&](const BoxHeader& movie) {
        walk.eachOfType(movie.body, movie.end, fourCc("trak"), [&](const BoxHeader& track) {
            walk.eachOfType(track.body, track.end, fourCc("edts"), [&](const BoxHeader& edits) {
                walk.eachOfType(edits.body, edits.end, fourCc("elst"), [&](const BoxHeader& list) {
                    longest = std::max(longest, walk.entries(list));
                });
            });
        });
    });
    return longest;
}

} // namespace media
