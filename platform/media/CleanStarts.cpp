/*
 * Answers whether a keyframe can be decoded without the pictures before it, from the codec's kind
 * where that settles it and otherwise by searching the packet for an IDR unit. startsAfresh()
 * tries the cheap answers first, then uses lengthBytes() to choose between the two ways of walking
 * the units. Both walks share unitType() and isIdr(), and end at the first IDR found.
 */
#include "CleanStarts.h"

namespace media {

namespace {

constexpr int kH264Idr = 5;
constexpr int kHevcIdrWithLeading = 19;
constexpr int kHevcIdrAlone = 20;

// The NAL unit type of a unit's first byte.
int unitType(AVCodecID codec, std::uint8_t first)
{
    // H.264 keeps the type in the low five bits, HEVC in the six bits above the lowest: 0x65 gives
    // 5, and 0x26 gives 19.
    return codec == AV_CODEC_ID_H264 ? first & 0x1f : (first >> 1) & 0x3f;
}

bool isIdr(AVCodecID codec, int type)
{
    return codec == AV_CODEC_ID_H264 ? type == kH264Idr
                                     : type == kHevcIdrWithLeading || type == kHevcIdrAlone;
}

// The size of the length before each unit where the sample description holds the parameter
// sets (avcC, hvcC); 0 for units behind start codes.
int lengthBytes(const AVCodecParameters& codec)
{
    const std::uint8_t* extra = codec.extradata;
    if (codec.codec_id == AV_CODEC_ID_H264 && codec.extradata_size >= 7 && extra[0] == 1)
        return (extra[4] & 3) + 1;
    // HEVC extradata may itself be units behind start codes, which begin 00 00 01 or 00 00 00 01.
    // Any other first three bytes mean the hvcC record, whose length size is in byte 21.
    if (codec.codec_id == AV_CODEC_ID_HEVC && codec.extradata_size >= 23 &&
        (extra[0] || extra[1] || extra[2] > 1))
        return (extra[21] & 3) + 1;
    return 0;
}

bool hasIdrWithLengths(const AVPacket& packet, AVCodecID codec, int bytes)
{
    for (int at = 0; at + bytes < packet.size;) {
        std::uint32_t size = 0;
        for (int i = 0; i < bytes; ++i)
            size = size << 8 | packet.data[at + i];
        at += bytes;
        // A length that is zero or runs past the packet ends the search, and the keyframe counts
        // as no fresh start.
        if (size == 0 || size > static_cast<std::uint32_t>(packet.size - at))
            return false;
        if (isIdr(codec, unitType(codec, packet.data[at])))
            return true;
        at += static_cast<int>(size);
    }
    return false;
}

bool hasIdrAfterStartCodes(const AVPacket& packet, AVCodecID codec)
{
    // The bound leaves room for the type byte after the code. A four-byte code is found one step
    // later, at its second zero.
    for (int at = 0; at + 3 < packet.size; ++at)
        if (packet.data[at] == 0 && packet.data[at + 1] == 0 && packet.data[at + 2] == 1 &&
            isIdr(codec, unitType(codec, packet.data[at + 3])))
            return true;
    return false;
}

} // namespace

bool startsAfresh(const AVPacket& keyframe, const AVCodecParameters& codec, bool reorders)
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec.codec_id);
    // The descriptor is null for a codec that FFmpeg does not know; the checks below then decide.
    if (descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY))
        return true;
    if (codec.codec_id != AV_CODEC_ID_H264 && codec.codec_id != AV_CODEC_ID_HEVC)
        return !reorders;
    const int bytes = lengthBytes(codec);
    return bytes > 0 ? hasIdrWithLengths(keyframe, codec.codec_id, bytes)
                     : hasIdrAfterStartCodes(keyframe, codec.codec_id);
}

} // namespace media
