/*
 * Turns rows of server pixels into 32-bit RGB values. isConvertible must accept a format first,
 * because convertToRgb checks nothing and its channel arithmetic relies on non-empty, contiguous
 * masks. A row already in the host's own layout only has its top byte replaced; any other is
 * assembled byte by byte, split by mask and scaled to 8 bits per colour.
 */
#include "PixelFormat.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstring>
#include <initializer_list>

namespace {

// A mask taken apart: 0xf800 gives shift 11, bits 5 and maxValue 31.
struct Channel {
    int shift = 0;
    int bits = 0;
    std::uint32_t maxValue = 0;
};

Channel channelOf(std::uint32_t mask)
{
    Channel channel;
    channel.shift = std::countr_zero(mask);
    channel.bits = std::popcount(mask);
    channel.maxValue = mask >> channel.shift;
    return channel;
}

bool isContiguous(std::uint32_t mask)
{
    if (mask == 0)
        return false;
    const std::uint32_t shifted = mask >> std::countr_zero(mask);
    // Adding 1 to an unbroken run of ones clears them all, so nothing overlaps; 0x0f0f + 1 =
    // 0x0f10 still shares 0x0f00 and is rejected. A full 32-bit mask wraps to 0 and passes.
    return (shifted & (shifted + 1)) == 0;
}

std::uint32_t toByte(std::uint32_t pixel, const Channel& channel)
{
    const std::uint32_t value = (pixel >> channel.shift) & channel.maxValue;
    if (channel.bits >= 8)
        return value >> (channel.bits - 8);
    // Adding half the divisor rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. An empty
    // mask would divide by zero here.
    return (value * 255 + channel.maxValue / 2) / channel.maxValue;
}

std::uint32_t readPixel(const std::uint8_t* bytes, int byteCount, ByteOrder order)
{
    std::uint32_t pixel = 0;
    for (int i = 0; i < byteCount; ++i) {
        // Placing bytes by significance makes the result independent of the host's byte order and
        // of alignment: 0x34, 0x12 gives 0x1234 when the least significant comes first.
        const int significance = order == ByteOrder::LeastSignificantFirst ? i : byteCount - 1 - i;
        pixel |= static_cast<std::uint32_t>(bytes[i]) << (8 * significance);
    }
    return pixel;
}

bool isHostXrgb(const ServerPixelFormat& format)
{
    const ByteOrder host = std::endian::native == std::endian::little ? ByteOrder::LeastSignificantFirst
                                                                      : ByteOrder::MostSignificantFirst;
    return format.bitsPerPixel == 32 && format.byteOrder == host && format.redMask == 0xff0000 &&
           format.greenMask == 0x00ff00 && format.blueMask == 0x0000ff;
}

} // namespace

bool isConvertible(const ServerPixelFormat& format)
{
    const int bits = format.bitsPerPixel;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    // Shifting a 32-bit value by 32 is undefined, so that size has its own case.
    const std::uint32_t pixelMask = bits == 32 ? 0xffffffffu : (1u << bits) - 1;
    for (const std::uint32_t mask : {format.redMask, format.greenMask, format.blueMask}) {
        if (!isContiguous(mask) || (mask & ~pixelMask) != 0)
            return false;
    }
    return true;
}

void convertToRgb(const std::uint8_t* row, const ServerPixelFormat& format, std::uint32_t* out, int count,
                  std::uint8_t topByte)
{
    const std::uint32_t top = std::uint32_t{topByte} << 24;
    // The usual screen of today needs no more than its padding byte replaced, in one pass.
    if (isHostXrgb(format)) {
        int i = 0;
#if defined(__SSE2__)
        const __m128i colours = _mm_set1_epi32(0x00ffffff);
        const __m128i topBytes = _mm_set1_epi32(static_cast<int>(top));
        for (; i + 4 <= count; i += 4) {
            const __m128i four =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + static_cast<std::size_t>(i) * 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm_or_si128(_mm_and_si128(four, colours), topBytes));
        }
#endif
        // Finishes the up to three pixels left by the four-at-a-time loop, or the whole row
        // without SSE2.
        for (; i < count; ++i) {
            std::uint32_t pixel;
            // The row is bytes with no promised alignment, so the value is copied out rather than
            // read through a cast pointer.
            std::memcpy(&pixel, row + static_cast<std::size_t>(i) * 4, sizeof pixel);
            out[i] = (pixel & 0x00ffffffu) | top;
        }
        return;
    }
    const Channel red = channelOf(format.redMask);
    const Channel green = channelOf(format.greenMask);
    const Channel blue = channelOf(format.blueMask);
    const int byteCount = format.bitsPerPixel / 8;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t pixel = readPixel(row + i * byteCount, byteCount, format.byteOrder);
        out[i] = top | toByte(pixel, red) << 16 | toByte(pixel, green) << 8 | toByte(pixel, blue);
    }
}
