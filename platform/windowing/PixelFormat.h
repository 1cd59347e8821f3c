#pragma once
// The pixels of an image that the X server hands over, turned into 0x00RRGGBB values.
//
// A true-colour server describes its pixels by their size, the order of their bytes and one bit
// mask per colour; any order of the masks occurs (BGR and RGB servers, 10-bit channels, 16-bit
// screens). Channels narrower than 8 bits are stretched to the full 0-255 range, wider ones keep
// their top 8 bits.

#include <cstdint>

enum class ByteOrder { LeastSignificantFirst, MostSignificantFirst };

struct ServerPixelFormat {
    int bitsPerPixel = 32; // 8, 16, 24 or 32
    ByteOrder byteOrder = ByteOrder::LeastSignificantFirst;
    std::uint32_t redMask = 0xff0000;
    std::uint32_t greenMask = 0x00ff00;
    std::uint32_t blueMask = 0x0000ff;
};

// Whether convertToRgb can read the format: a supported pixel size and three non-empty masks of
// contiguous bits, each within the pixel.
bool isConvertible(const ServerPixelFormat& format);

// Converts count pixels of one row, which starts at row, into out, with topByte as every pixel's
// top eight bits. The format must be convertible.
void convertToRgb(const std::uint8_t* row, const ServerPixelFormat& format, std::uint32_t* out, int count,
                  std::uint8_t topByte = 0);
