#include "BmpWriter.h"

#include <algorithm>

#include "BmpRowPacking.h"
#include "RuntimeError.h"
#include "files/AtomicFile.h"

#include <QImage>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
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
        : width(widthPixels), height(heightPixels), stride((static_cast<std::size_t>(width) * 3 + 3) / 4 * 4),
          pixelBytes(stride * static_cast<std::size_t>(height))
    {
    }

    int width;
    int height;
    std::size_t stride;
    std::size_t pixelBytes;
    static constexpr std::size_t headerBytes = kFileHeaderBytes + kInfoHeaderBytes;
    std::size_t fileBytes() const { return headerBytes + pixelBytes; }
};

// Writes both headers into the first headerBytes bytes at out.
void putHeaders(std::uint8_t* out, const BmpLayout& layout)
{
    out[0] = 'B';
    out[1] = 'M';
    putU32(out + 2, static_cast<std::uint32_t>(layout.fileBytes()));
    putU32(out + 6, 0); // reserved
    putU32(out + 10, static_cast<std::uint32_t>(BmpLayout::headerBytes));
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

// Stores a 32-bit value in the machine's byte order at any address.
void storeWord(std::uint8_t* at, std::uint32_t value)
{
    std::memcpy(at, &value, sizeof value);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) __m128i packedFour(const QRgb* pixels, __m128i keepColours)
{
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)), keepColours);
}

// Packs sixteen pixels at a time, while sixteen are left, with SSSE3's byte shuffle (three times
// as fast as the word loop below); returns how many pixels it packed.
__attribute__((target("ssse3"))) int packBySixteen(const QRgb* source, int width, std::uint8_t* to)
{
    // Blue, green and red of each of four pixels into the low twelve bytes; the top four zero.
    const __m128i keepColours = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 16 <= width; x += 16, to += 48) {
        const __m128i a = packedFour(source + x, keepColours);
        const __m128i b = packedFour(source + x + 4, keepColours);
        const __m128i c = packedFour(source + x + 8, keepColours);
        const __m128i d = packedFour(source + x + 12, keepColours);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16),
                         _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32),
                         _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    return x;
}

bool hasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// Packs eight pixels at a time with AVX2: one byte shuffle keeps twelve colour bytes in each half
// of the register, one permutation joins the halves into 24 bytes, and one store writes them,
// half the instructions of the SSSE3 loop a pixel. Each store writes 32 bytes of which the next
// one overwrites the last 8, so the loop stops while at least three pixels are left to the
// narrower loops, which write over those bytes; nothing past the row's colour bytes is touched.
__attribute__((target("avx2"))) int packByEight(const QRgb* source, int width, std::uint8_t* to)
{
    const __m256i keepColours = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1,
                                                 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i joinHalves = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    int x = 0;
    for (; x + 11 <= width; x += 8, to += 24) {
        const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(eight, keepColours), joinHalves));
    }
    return x;
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

bool processorHas(RowPacking packing)
{
    switch (packing) {
    case RowPacking::Best:
    case RowPacking::Scalar:
        return true;
#if defined(__x86_64__) || defined(__i386__)
    case RowPacking::Ssse3:
        return hasSsse3();
    case RowPacking::Avx2:
        return hasAvx2();
#else
    case RowPacking::Ssse3:
    case RowPacking::Avx2:
        return false;
#endif
    }
    return false;
}

// What setRowPackingForTests asked for. A test sets it before it starts the writes it checks, so
// no ordering with other memory is needed; the atomic only keeps the read from a writer's thread
// well defined.
std::atomic<RowPacking> requestedPacking{RowPacking::Best};

// The packing of one whole image: the one the tests asked for, else the widest the processor has.
RowPacking packingForImage()
{
    const RowPacking requested = requestedPacking.load(std::memory_order_relaxed);
    if (requested != RowPacking::Best)
        return requested;
    if (processorHas(RowPacking::Avx2))
        return RowPacking::Avx2;
    if (processorHas(RowPacking::Ssse3))
        return RowPacking::Ssse3;
    return RowPacking::Scalar;
}

// Packs one row of 0xffRRGGBB pixels into blue, green, red bytes, padded with zeros to the
// stride; on a little-endian machine four pixels go into three 32-bit words at a time, on a
// processor with SSSE3 sixteen into three 128-bit stores, with AVX2 eight into one 256-bit store;
// packing says which of the vector loops runs first, if any.
void packRow(const QRgb* source, const BmpLayout& layout, [[maybe_unused]] RowPacking packing,
             std::uint8_t* out)
{
    int x = 0;
    std::uint8_t* to = out;
#if defined(__x86_64__) || defined(__i386__)
    if (packing == RowPacking::Avx2) {
        x = packByEight(source, layout.width, to);
        to += static_cast<std::size_t>(x) * 3;
    } else if (packing == RowPacking::Ssse3) {
        x = packBySixteen(source, layout.width, to);
        to += static_cast<std::size_t>(x) * 3;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 4 <= layout.width; x += 4, to += 12) {
            const std::uint32_t p0 = source[x];
            const std::uint32_t p1 = source[x + 1];
            const std::uint32_t p2 = source[x + 2];
            const std::uint32_t p3 = source[x + 3];
            // Each word is stored on its own: gathering them in an array first made the compiler
            // read two of them back as one 64-bit value, which stalls on every iteration.
            storeWord(to, (p0 & 0xffffffu) | p1 << 24);
            storeWord(to + 4, (p1 >> 8 & 0xffffu) | p2 << 16);
            storeWord(to + 8, (p2 >> 16 & 0xffu) | p3 << 8);
        }
    }
    for (; x < layout.width; ++x, to += 3) {
        const QRgb pixel = source[x];
        to[0] = static_cast<std::uint8_t>(pixel);
        to[1] = static_cast<std::uint8_t>(pixel >> 8);
        to[2] = static_cast<std::uint8_t>(pixel >> 16);
    }
    std::memset(to, 0, static_cast<std::size_t>(out + layout.stride - to));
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

} // namespace

std::vector<std::uint8_t> EncodeBmp(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const BmpLayout layout(rgb.width(), rgb.height());
    const RowPacking packing = packingForImage();
    std::vector<std::uint8_t> bytes(layout.fileBytes());
    putHeaders(bytes.data(), layout);
    for (int y = 0; y < layout.height; ++y)
        packRow(reinterpret_cast<const QRgb*>(rgb.constScanLine(y)), layout, packing,
                bytes.data() + BmpLayout::headerBytes +
                    layout.stride * static_cast<std::size_t>(layout.height - 1 - y));
    return bytes;
}

void WriteBmpFile(const std::string& path, const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const BmpLayout layout(rgb.width(), rgb.height());
    const RowPacking packing = packingForImage();
    try {
        AtomicFile file(path);
        // The rows are packed into one piece after the other, bottom row first, and each piece is
        // written when the next row would not fit; no copy of the whole file is made.
        thread_local std::vector<std::uint8_t> piece;
        piece.resize(std::max(kWriteChunkBytes, BmpLayout::headerBytes + layout.stride));
        putHeaders(piece.data(), layout);
        std::size_t used = BmpLayout::headerBytes;
        bool first = true;
        for (int y = layout.height - 1; y >= 0; --y) {
            if (used + layout.stride > piece.size()) {
                file.write(piece.data(), used);
                if (std::exchange(first, false))
                    holdForTestIfAsked();
                used = 0;
            }
            packRow(reinterpret_cast<const QRgb*>(rgb.constScanLine(y)), layout, packing,
                    piece.data() + used);
            used += layout.stride;
        }
        file.write(piece.data(), used);
        if (first)
            holdForTestIfAsked();
        file.commit();
    } catch (const std::system_error& error) {
        // The error names the step and the system's reason: "writing: No space left on device".
        throw RuntimeError(RuntimeError::Category::WriteFailed,
                           "cannot write \"" + path + "\": " + error.what());
    }
}

bool setRowPackingForTests(RowPacking packing)
{
    if (!processorHas(packing))
        return false;
    requestedPacking.store(packing, std::memory_order_relaxed);
    return true;
}
