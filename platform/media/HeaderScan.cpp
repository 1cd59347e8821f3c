#include "HeaderScan.h"

#include "MediaFile.h"

#include <algorithm>
#include <array>
#include <optional>

namespace media {

namespace {

// Far more boxes than a movie holds at the levels walked (a fragmented movie has two at the top
// for each fragment); a damaged file that seems to hold more is not walked further.
constexpr int kMostBoxesWalked = 1 << 16;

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
            m_file.read(bytes.data(), static_cast<int>(std::min<std::int64_t>(16, limit - at)), at, &m_stop);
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

    // Calls visit for each of the boxes that fill [from, to), in turn.
    template <typename Visit> void each(std::int64_t from, std::int64_t to, Visit visit)
    {
        for (std::int64_t at = from; at < to;) {
            const std::optional<BoxHeader> box = headerAt(at, to);
            if (!box)
                return;
            visit(*box);
            at = box->end;
        }
    }

    template <typename Visit>
    void eachOfType(std::int64_t from, std::int64_t to, std::uint32_t type, Visit visit)
    {
        each(from, to, [&](const BoxHeader& box) {
            if (box.type == type)
                visit(box);
        });
    }

    // The entry count of a table box that starts with its version, flags and count (elst, trun).
    std::uint32_t entries(const BoxHeader& table)
    {
        std::array<std::uint8_t, 8> bytes{};
        if (table.end - table.body < 8 || m_file.read(bytes.data(), 8, table.body, &m_stop) < 8)
            return 0;
        return be32(bytes.data() + 4);
    }

private:
    MediaFile& m_file;
    const std::atomic<bool>& m_stop;
    int m_walked = 0;
};

} // namespace

HeaderClaims ScanHeaders(MediaFile& file, const std::atomic<bool>& stop)
{
    BoxWalk walk(file, stop);
    HeaderClaims claims;
    const auto largestOf = [&](const BoxHeader& table, std::uint32_t& largest) {
        largest = std::max(largest, walk.entries(table));
    };
    walk.each(0, file.sizeBytes(), [&](const BoxHeader& top) {
        if (top.type == fourCc("moov")) {
            walk.eachOfType(top.body, top.end, fourCc("trak"), [&](const BoxHeader& track) {
                walk.eachOfType(track.body, track.end, fourCc("edts"), [&](const BoxHeader& edits) {
                    walk.eachOfType(edits.body, edits.end, fourCc("elst"),
                                    [&](const BoxHeader& list) { largestOf(list, claims.longestEditList); });
                });
            });
        } else if (top.type == fourCc("moof")) {
            walk.eachOfType(top.body, top.end, fourCc("traf"), [&](const BoxHeader& track) {
                walk.eachOfType(track.body, track.end, fourCc("trun"),
                                [&](const BoxHeader& run) { largestOf(run, claims.largestRun); });
            });
        }
    });
    return claims;
}

} // namespace media
