#include "BgrRows.h"

#include "RowPacking.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <atomic>
#include <bit>
#include <cstring>

namespace {

// Stores a 32-bit value in the machine's byte order at any address.
void storeWord(std::uint8_t* at, std::uint32_t value)
{
    std::memcpy(at, &value, sizeof value);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) __m128i packedFour(const std::uint32_t* pixels, __m128i keepColours)
{
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)), keepColours);
}

// Packs sixteen pixels at a time, while sixteen are left, with SSSE3's byte shuffle (three times
// as fast as the word loop below); returns how many pixels it packed.
__attribute__((target("ssse3"))) int packBySixteen(const std::uint32_t* source, int width, std::uint8_t* to)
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
__attribute__((target("avx2"))) int packByEight(const std::uint32_t* source, int width, std::uint8_t* to)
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

// What setRowPackingForTests asked for. A test sets it before it starts the packings it checks, so
// no ordering with other memory is needed; the atomic only keeps the read from another thread
// well defined.
std::atomic<RowPacking> requestedPacking{RowPacking::Best};

// The packing the tests asked for, else the widest the processor has.
RowPacking packingInUse()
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

} // namespace

// On a little-endian machine four pixels go into three 32-bit words at a time, on a processor with
// SSSE3 sixteen into three 128-bit stores, with AVX2 eight into one 256-bit store.
void PackBgrRow(const std::uint32_t* pixels, int count, std::uint8_t* out)
{
    int x = 0;
    std::uint8_t* to = out;
#if defined(__x86_64__) || defined(__i386__)
    const RowPacking packing = packingInUse();
    if (packing == RowPacking::Avx2) {
        x = packByEight(pixels, count, to);
        to += static_cast<std::size_t>(x) * 3;
    } else if (packing == RowPacking::Ssse3) {
        x = packBySixteen(pixels, count, to);
        to += static_cast<std::size_t>(x) * 3;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 4 <= count; x += 4, to += 12) {
            const std::uint32_t p0 = pixels[x];
            const std::uint32_t p1 = pixels[x + 1];
            const std::uint32_t p2 = pixels[x + 2];
            const std::uint32_t p3 = pixels[x + 3];
            // Each word is stored on its own: gathering them in an array first made the compiler
            // read two of them back as one 64-bit value, which stalls on every iteration.
            storeWord(to, (p0 & 0xffffffu) | p1 << 24);
            storeWord(to + 4, (p1 >> 8 & 0xffffu) | p2 << 16);
            storeWord(to + 8, (p2 >> 16 & 0xffu) | p3 << 8);
        }
    }
    for (; x < count; ++x, to += 3) {
        const std::uint32_t pixel = pixels[x];
        to[0] = static_cast<std::uint8_t>(pixel);
        to[1] = static_cast<std::uint8_t>(pixel >> 8);
        to[2] = static_cast<std::uint8_t>(pixel >> 16);
    }
}

void UnpackBgrRow(const std::uint8_t* bytes, int count, std::uint32_t* out)
{
    for (int x = 0; x < count; ++x, bytes += 3)
        out[x] = 0xff000000u | std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[1]} << 8 | bytes[0];
}

bool setRowPackingForTests(RowPacking packing)
{
    if (!processorHas(packing))
        return false;
    requestedPacking.store(packing, std::memory_order_relaxed);
    return true;
}
