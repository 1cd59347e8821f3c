// BMP decoding and encoding for RgbImage. Screenshots reach the tests as BMP files written by the
// grabber or by ImageMagick, which uses V4/V5 headers and bit fields for 32-bit pictures.

#include "Image.h"

#include <bit>

namespace pictures {

namespace {

// The size field that opens the second header, at byte 14, tells the header kinds apart: 12 is the
// core header with 16-bit dimensions, 40 or more the info header or a longer one that begins the
// same way.
constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;
constexpr size_t kCoreHeaderBytes = 12;
constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionBitFields = 3;
// Handled just like plain bit fields; the alpha mask is not read, so transparency is dropped.
constexpr uint32_t kCompressionAlphaBitFields = 6;

// Assembles the little-endian bytes one by one, so neither host byte order nor alignment matters.
// The top byte is widened to unsigned first, because as an int its shift by 24 could reach the
// sign bit.
uint32_t readU32(const std::vector<uint8_t>& bytes, size_t offset)
{
    if (offset + 4 > bytes.size())
        throw ImageError("BMP header is truncated");
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

uint16_t readU16(const std::vector<uint8_t>& bytes, size_t offset)
{
    if (offset + 2 > bytes.size())
        throw ImageError("BMP header is truncated");
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Pulls one channel out of a 32-bit pixel through its mask, widened or narrowed to eight bits.
class ChannelMask {
public:
    // The shift drops the zeros below the mask: 0x00FF0000 gives shift 16 and 8 bits. A zero mask
    // is allowed and means the channel is missing.
    explicit ChannelMask(uint32_t mask)
        : m_mask(mask), m_shift(mask ? std::countr_zero(mask) : 0), m_bits(std::popcount(mask))
    {
        // A run of ones plus one is a power of two: 0xFF + 1 = 0x100 passes, while 0x5 + 1 = 6
        // shows a gap and throws.
        if (mask && !std::has_single_bit((mask >> m_shift) + 1))
            throw ImageError("BMP channel mask is not contiguous");
    }
    uint8_t extract(uint32_t pixel) const
    {
        // A missing channel reads as 0; going on would divide by a maxValue of 0.
        if (m_bits == 0)
            return 0;
        const uint32_t value = (pixel & m_mask) >> m_shift;
        const uint32_t maxValue = (m_bits >= 32) ? 0xFFFFFFFFu : ((1u << m_bits) - 1);
        // Scales to 0..255, rounding to nearest: 16 in a 5-bit channel gives (4080 + 15) / 31 =
        // 132, and 31 gives 255. The product needs 64 bits because a wide channel times 255
        // overflows 32.
        return static_cast<uint8_t>((static_cast<uint64_t>(value) * 255 + maxValue / 2) / maxValue);
    }

private:
    uint32_t m_mask;
    int m_shift;
    int m_bits;
};

struct BmpLayout {
    int widthPixels = 0;
    int heightPixels = 0;
    bool topDown = false;
    int bitsPerPixel = 0;
    // These defaults serve 32-bit files without bit fields, whose bytes run blue, green, red,
    // unused.
    uint32_t redMask = 0x00FF0000;
    uint32_t greenMask = 0x0000FF00;
    uint32_t blueMask = 0x000000FF;
    size_t dataOffset = 0;
};

// Returns only layouts of 24 or 32 bits with both sides in 1..32768. The data offset is passed on
// unchecked; decodeBmp tests it against the file's size.
BmpLayout parseBmpHeader(const std::vector<uint8_t>& bytes)
{
    BmpLayout layout;
    layout.dataOffset = readU32(bytes, 10);
    const uint32_t headerBytes = readU32(bytes, kFileHeaderBytes);
    if (headerBytes == kCoreHeaderBytes) {
        layout.widthPixels = readU16(bytes, 18);
        layout.heightPixels = readU16(bytes, 20);
        layout.bitsPerPixel = readU16(bytes, 24);
    } else if (headerBytes >= kInfoHeaderBytes) {
        const auto width = static_cast<int32_t>(readU32(bytes, 18));
        const auto height = static_cast<int32_t>(readU32(bytes, 22));
        // This value has no positive counterpart in 32 bits, so the negation below would overflow.
        if (height == INT32_MIN)
            throw ImageError("BMP height out of range");
        layout.widthPixels = width;
        // A negative height marks rows stored from the top down.
        layout.topDown = height < 0;
        layout.heightPixels = height < 0 ? -height : height;
        layout.bitsPerPixel = readU16(bytes, 28);
        const uint32_t compression = readU32(bytes, 30);
        if (compression == kCompressionBitFields || compression == kCompressionAlphaBitFields) {
            // The masks follow a 40-byte header and sit at the same place inside the larger ones.
            layout.redMask = readU32(bytes, kFileHeaderBytes + kInfoHeaderBytes);
            layout.greenMask = readU32(bytes, kFileHeaderBytes + kInfoHeaderBytes + 4);
            layout.blueMask = readU32(bytes, kFileHeaderBytes + kInfoHeaderBytes + 8);
        } else if (compression != kCompressionNone) {
            throw ImageError("compressed BMP files are not supported");
        }
    } else {
        throw ImageError("unknown BMP header size " + std::to_string(headerBytes));
    }
    if (layout.bitsPerPixel != 24 && layout.bitsPerPixel != 32)
        throw ImageError("only 24-bit and 32-bit BMP files are supported, not " +
                         std::to_string(layout.bitsPerPixel) + "-bit");
    if (layout.widthPixels <= 0 || layout.heightPixels <= 0 || layout.widthPixels > 32768 ||
        layout.heightPixels > 32768)
        throw ImageError("BMP dimensions out of range");
    return layout;
}

} // namespace

RgbImage decodeBmp(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M')
        throw ImageError("not a BMP image");
    const BmpLayout layout = parseBmpHeader(bytes);
    // Rows are padded to four bytes: three 24-bit pixels take 9 bytes and a stride of 12.
    const size_t stride = ((static_cast<size_t>(layout.bitsPerPixel) * layout.widthPixels + 31) / 32) * 4;
    const size_t needed = stride * layout.heightPixels;
    // The offset is tested first so that the subtraction cannot wrap below zero. Both tests come
    // before the image is created and let the loops read without further checks.
    if (layout.dataOffset > bytes.size() || bytes.size() - layout.dataOffset < needed)
        throw ImageError("BMP pixel data is truncated");

    const ChannelMask red(layout.redMask);
    const ChannelMask green(layout.greenMask);
    const ChannelMask blue(layout.blueMask);
    RgbImage image(layout.widthPixels, layout.heightPixels);
    for (int row = 0; row < layout.heightPixels; ++row) {
        // Bottom-up files store the last row first: with three rows, picture row 0 is file row 2.
        const int fileRow = layout.topDown ? row : layout.heightPixels - 1 - row;
        const uint8_t* p = &bytes[layout.dataOffset + stride * fileRow];
        for (int x = 0; x < layout.widthPixels; ++x) {
            if (layout.bitsPerPixel == 24) {
                image.set(x, row, {p[2], p[1], p[0]});
                p += 3;
            } else {
                const uint32_t pixel =
                    p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
                image.set(x, row, {red.extract(pixel), green.extract(pixel), blue.extract(pixel)});
                p += 4;
            }
        }
    }
    return image;
}

// Writes an uncompressed 24-bit file with a 40-byte header, a form decodeBmp reads.
std::vector<uint8_t> encodeBmp(const RgbImage& image)
{
    const size_t stride = ((static_cast<size_t>(image.width) * 3 + 3) / 4) * 4;
    const size_t dataBytes = stride * image.height;
    const size_t offset = kFileHeaderBytes + kInfoHeaderBytes;
    // The zero fill supplies the row padding and the header fields not set below, among them
    // compression, where 0 means none.
    std::vector<uint8_t> bytes(offset + dataBytes, 0);
    auto putU32 = [&bytes](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    putU32(2, static_cast<uint32_t>(bytes.size()));
    putU32(10, static_cast<uint32_t>(offset));
    putU32(14, kInfoHeaderBytes);
    putU32(18, static_cast<uint32_t>(image.width));
    // Written positive, which announces the bottom-up row order used below.
    putU32(22, static_cast<uint32_t>(image.height));
    // One colour plane, then 24 bits per pixel; both are 16-bit fields whose high bytes stay zero.
    bytes[26] = 1;
    bytes[28] = 24;
    putU32(34, static_cast<uint32_t>(dataBytes));
    for (int row = 0; row < image.height; ++row) {
        uint8_t* p = &bytes[offset + stride * (image.height - 1 - row)];
        for (int x = 0; x < image.width; ++x) {
            const Rgb c = image.at(x, row);
            *p++ = c.b;
            *p++ = c.g;
            *p++ = c.r;
        }
    }
    return bytes;
}

} // namespace pictures
