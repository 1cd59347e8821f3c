#include "BmpWriter.h"

#include "RuntimeError.h"
#include "files/AtomicFile.h"
#include "pixels/BgrRows.h"

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::size_t kHeaderBytes = kFileHeaderBytes + kInfoHeaderBytes;
constexpr std::uint32_t kPixelsPerMetre = 3780; // 96 dots per inch

void putU16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::uint8_t* at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The sizes of a 24-bit file of width x height pixels.
struct BmpLayout {
    BmpLayout(int widthPixels, int heightPixels)
        : width(std::max(widthPixels, 0)), height(std::max(heightPixels, 0)),
          stride((static_cast<std::size_t>(width) * 3 + 3) / 4 * 4),
          pixelBytes(stride * static_cast<std::size_t>(height))
    {
    }

    int width;
    int height;
    std::size_t stride;
    std::size_t pixelBytes;
    std::size_t fileBytes() const { return kHeaderBytes + pixelBytes; }
};

// Writes both headers into the first kHeaderBytes bytes at out.
void putHeaders(std::uint8_t* out, const BmpLayout& layout)
{
    out[0] = 'B';
    out[1] = 'M';
    putU32(out + 2, static_cast<std::uint32_t>(layout.fileBytes()));
    putU32(out + 6, 0); // reserved
    putU32(out + 10, static_cast<std::uint32_t>(kHeaderBytes));
    putU32(out + 14, kInfoHeaderBytes);
    putU32(out + 18, static_cast<std::uint32_t>(layout.width));
    putU32(out + 22, static_cast<std::uint32_t>(layout.height)); // positive: bottom row first
    putU16(out + 26, 1);                                         // planes
    putU16(out + 28, 24);                                        // bits per pixel
    putU32(out + 30, 0);                                         // BI_RGB, uncompressed
    putU32(out + 34, static_cast<std::uint32_t>(layout.pixelBytes));
    putU32(out + 38, kPixelsPerMetre);
    putU32(out + 42, kPixelsPerMetre);
    putU32(out + 46, 0); // colours used: all
    putU32(out + 50, 0); // important colours: all
}

// Packs one row of 0xffRRGGBB pixels into blue, green, red bytes, padded with zeros to the stride.
void packRow(const QRgb* source, const BmpLayout& layout, std::uint8_t* out)
{
    PackBgrRow(source, layout.width, out);
    const std::size_t colourBytes = static_cast<std::size_t>(layout.width) * 3;
    std::memset(out + colourBytes, 0, layout.stride - colourBytes);
}

// Writes go out in pieces of this size: one write call of a whole 1280x720 frame (2.7 MB) took
// the kernel 8 ms on ext4 here, the same bytes in quarter-megabyte pieces 0.7 ms.
constexpr std::size_t kWriteChunkBytes = 256 * 1024;

// For the tests: with FORMS_TEST_HOLD_WRITE set, a write stops after its first piece and waits
// for a signal, so that a test can send one in the middle of a write.
void holdForTestIfAsked()
{
    static const bool hold = std::getenv("FORMS_TEST_HOLD_WRITE") != nullptr;
    if (hold) {
        std::fprintf(stderr, "forms: holding a write\n");
        std::fflush(stderr);
        ::pause();
    }
}

// Writes the file that write puts into the AtomicFile it is given, through a temporary file
// renamed over the target; a failing step becomes the error that names the path.
void writeWhole(const std::string& path, const std::function<void(AtomicFile&)>& write)
{
    try {
        AtomicFile file(path);
        write(file);
        file.commit();
    } catch (const std::system_error& error) {
        // The error names the step and the system's reason: "writing: No space left on device".
        throw RuntimeError(RuntimeError::Category::WriteFailed,
                           "cannot write \"" + path + "\": " + error.what());
    }
}

} // namespace

BmpImage::BmpImage(int widthPixels, int heightPixels)
{
    const BmpLayout layout(widthPixels, heightPixels);
    m_width = layout.width;
    m_height = layout.height;
    m_rowBytes = layout.stride;
    m_file.assign(layout.fileBytes(), 0);
    putHeaders(m_file.data(), layout);
}

std::uint8_t* BmpImage::topRow()
{
    return m_height > 0 ? m_file.data() + kHeaderBytes + m_rowBytes * static_cast<std::size_t>(m_height - 1)
                        : nullptr;
}

const std::uint8_t* BmpImage::topRow() const
{
    return const_cast<BmpImage*>(this)->topRow();
}

std::vector<std::uint8_t> EncodeBmp(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const BmpLayout layout(rgb.width(), rgb.height());
    std::vector<std::uint8_t> bytes(layout.fileBytes());
    putHeaders(bytes.data(), layout);
    for (int y = 0; y < layout.height; ++y)
        packRow(reinterpret_cast<const QRgb*>(rgb.constScanLine(y)), layout,
                bytes.data() + kHeaderBytes +
                    layout.stride * static_cast<std::size_t>(layout.height - 1 - y));
    return bytes;
}

void WriteBmpFile(const std::string& path, const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const BmpLayout layout(rgb.width(), rgb.height());
    writeWhole(path, [&](AtomicFile& file) {
        // The rows are packed into one piece after the other, bottom row first, and each piece is
        // written when the next row would not fit; no copy of the whole file is made.
        thread_local std::vector<std::uint8_t> piece;
        piece.resize(std::max(kWriteChunkBytes, kHeaderBytes + layout.stride));
        putHeaders(piece.data(), layout);
        std::size_t used = kHeaderBytes;
        bool first = true;
        for (int y = layout.height - 1; y >= 0; --y) {
            if (used + layout.stride > piece.size()) {
                file.write(piece.data(), used);
                if (std::exchange(first, false))
                    holdForTestIfAsked();
                used = 0;
            }
            packRow(reinterpret_cast<const QRgb*>(rgb.constScanLine(y)), layout, piece.data() + used);
            used += layout.stride;
        }
        file.write(piece.data(), used);
        if (first)
            holdForTestIfAsked();
    });
}

void WriteBmpFile(const std::string& path, const BmpImage& image)
{
    writeWhole(path, [&](AtomicFile& file) {
        const std::vector<std::uint8_t>& bytes = image.fileBytes();
        for (std::size_t at = 0; at < bytes.size(); at += kWriteChunkBytes) {
            file.write(bytes.data() + at, std::min(kWriteChunkBytes, bytes.size() - at));
            if (at == 0)
                holdForTestIfAsked();
        }
    });
}
