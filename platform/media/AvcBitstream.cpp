/*
 * Converts H.264 packets between start codes and length prefixes, and lifts a stream's parameter
 * sets out of its description so that they can travel in the samples. avcLengthBytes() comes
 * first: its result, 1 to 4, sizes each length that the other functions read or write, and 0 marks
 * a stream without such lengths. Both functions that change a packet build the new bytes in a
 * string and hand them to replaceData(), which swaps them in only once nothing can fail. No state
 * is kept between calls.
 */
#include "AvcBitstream.h"

#include <cstring>
#include <vector>

namespace media {

namespace {

// avcC: version, profile, compatibility, level, then the length size, the sequence sets and the
// picture sets, each set behind a 16-bit length.
constexpr int kAvcHeaderBytes = 5;

// Most significant byte first: 0x1234 in 4 bytes becomes 00 00 12 34. Higher bytes that do not fit
// in count are dropped, which is why toLengthPrefixed() checks a unit's size beforehand.
void appendBig(std::string& bytes, std::uint64_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Reads count sets at `at` into out, each behind a length of lengthBytes; false past the end.
bool readSets(const AVCodecParameters& codec, int& at, int count, int lengthBytes, std::string& out)
{
    const std::uint8_t* extra = codec.extradata;
    for (int i = 0; i < count; ++i) {
        // Both bytes of the length must lie inside the extradata before they are read.
        if (at + 2 > codec.extradata_size)
            return false;
        // The description's own lengths are 16 bits wide, whatever width the samples use, so each
        // is written anew: 00 19 is 25, and goes out as 00 00 00 19 when lengthBytes is 4.
        const int size = extra[at] << 8 | extra[at + 1];
        at += 2;
        if (size == 0 || at + size > codec.extradata_size)
            return false;
        appendBig(out, static_cast<std::uint64_t>(size), lengthBytes);
        out.append(reinterpret_cast<const char*>(extra + at), static_cast<std::size_t>(size));
        // `at` belongs to the caller and ends just past the last set, where the next count is
        // found.
        at += size;
    }
    return true;
}

// A view into the packet's own buffer: it dangles once the packet's data is replaced, so the bytes
// must be copied out first.
struct Unit {
    const std::uint8_t* data;
    std::size_t size;
};

// The units of a packet behind three- or four-byte start codes, with the zero bytes that end a
// unit before the next start code left off.
std::vector<Unit> unitsAfterStartCodes(const AVPacket& packet)
{
    std::vector<Unit> units;
    const std::uint8_t* bytes = packet.data;
    const auto size = static_cast<std::size_t>(packet.size);
    // SIZE_MAX means that no start code has been met yet; bytes before the first one belong to no
    // unit.
    std::size_t start = SIZE_MAX;
    for (std::size_t at = 0; at + 3 <= size;) {
        if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1) {
            if (start != SIZE_MAX) {
                // A four-byte code is matched at its last three bytes, so its first zero still
                // looks like part of the unit before it. In 00 00 00 01 65 88 00 00 00 01 the
                // second match is at 7, and trimming moves the end from 7 to 6, leaving 65 88.
                std::size_t end = at;
                while (end > start && bytes[end - 1] == 0)
                    --end;
                units.push_back(Unit{bytes + start, end - start});
            }
            at += 3;
            start = at;
        } else {
            ++at;
        }
    }
    if (start != SIZE_MAX && start < size)
        units.push_back(Unit{bytes + start, size - start});
    return units;
}

// Makes bytes the packet's data, keeping its other fields.
bool replaceData(AVPacket& packet, const std::string& bytes)
{
    // The new packet is filled completely before the old one is touched, so a failure leaves the
    // caller's packet as it was.
    PacketPtr replaced = makePacket();
    if (!replaced || av_new_packet(replaced.get(), static_cast<int>(bytes.size())) < 0 ||
        av_packet_copy_props(replaced.get(), &packet) < 0)
        return false;
    std::memcpy(replaced->data, bytes.data(), bytes.size());
    // The old buffer is released first, because the move overwrites the packet's fields without
    // freeing what they held.
    av_packet_unref(&packet);
    av_packet_move_ref(&packet, replaced.get());
    return true;
}

} // namespace

int avcLengthBytes(const AVCodecParameters& codec)
{
    // Seven bytes cover the header and both set counts, so callers that get a non-zero width may
    // read the first count unchecked.
    if (codec.codec_id != AV_CODEC_ID_H264 || codec.extradata_size < 7 || codec.extradata[0] != 1)
        return 0;
    return (codec.extradata[4] & 3) + 1;
}

std::string inBandParameterSets(const AVCodecParameters& codec)
{
    const int lengthBytes = avcLengthBytes(codec);
    if (lengthBytes == 0)
        return {};
    std::string sets;
    int at = kAvcHeaderBytes;
    // The count is in the low five bits: 0xe1 means one set.
    const int sequenceSets = codec.extradata[at++] & 0x1f;
    // The picture sets' count must still follow. On damage the sets already gathered are dropped,
    // so the result is complete or empty.
    if (!readSets(codec, at, sequenceSets, lengthBytes, sets) || at >= codec.extradata_size)
        return {};
    const int pictureSets = codec.extradata[at++];
    if (!readSets(codec, at, pictureSets, lengthBytes, sets))
        return {};
    return sets;
}

bool isDisposable(const AVPacket& packet, int lengthBytes)
{
    constexpr int kCodedSlice = 1;
    constexpr int kIdrSlice = 5;
    if (lengthBytes == 0)
        return false;
    bool anySlice = false;
    for (int at = 0; at + lengthBytes < packet.size;) {
        std::uint32_t size = 0;
        for (int i = 0; i < lengthBytes; ++i)
            size = size << 8 | packet.data[at + i];
        at += lengthBytes;
        // The loop's condition keeps packet.size - at positive or zero here, so the cast cannot
        // wrap. A damaged length answers false, which keeps the picture.
        if (size == 0 || size > static_cast<std::uint32_t>(packet.size - at))
            return false;
        const int type = packet.data[at] & 0x1f;
        // The two bits 0x60 hold nal_ref_idc: 0x65 has them set and is referenced, 0x01 is a slice
        // with both clear.
        const bool referenced = (packet.data[at] & 0x60) != 0;
        if (type >= kCodedSlice && type <= kIdrSlice) {
            if (referenced)
                return false;
            anySlice = true;
        }
        at += static_cast<int>(size);
    }
    // A packet with parameter sets or other units but no slice is not disposable.
    return anySlice;
}

bool prependToPacket(AVPacket& packet, const std::string& bytes)
{
    std::string joined = bytes;
    joined.append(reinterpret_cast<const char*>(packet.data), static_cast<std::size_t>(packet.size));
    return replaceData(packet, joined);
}

bool toLengthPrefixed(AVPacket& packet, int lengthBytes)
{
    std::string bytes;
    for (const Unit& unit : unitsAfterStartCodes(packet)) {
        // Two bytes hold up to 65535: 65536 >> 16 is 1, so that unit is refused. Four bytes need
        // no check, as a unit is never longer than its packet, whose size is an int.
        if (lengthBytes < 4 && unit.size >> (8 * lengthBytes) != 0)
            return false;
        appendBig(bytes, unit.size, lengthBytes);
        bytes.append(reinterpret_cast<const char*>(unit.data), unit.size);
    }
    return replaceData(packet, bytes);
}

} // namespace media
