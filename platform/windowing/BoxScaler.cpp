/*
 * Scales an image into a rectangle of a pixel buffer by area averaging: each destination pixel is
 * the mean of the source pixels it covers, weighted by overlap. stretchInto() clips the rectangle
 * to the buffer, builds one list of weights per axis, then for each output row sums the weighted
 * source rows and divides once at the end. The sums are whole numbers, so nothing is rounded
 * before that division. Source pixels outside the known part count as black, and equal sizes take
 * a plain copy instead.
 */
#include "BoxScaler.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct Tap {
    int sourceIndex = 0; // relative to the known part's first pixel
    std::uint64_t weight = 0;
};

// The source pixels that each destination index in [first, last) covers, and by how much. In
// units where a source pixel is destinationCount long and a destination pixel sourceCount long,
// every overlap is a whole number, and a destination pixel's weights add up to sourceCount.
// Source pixels outside the known part are black and left out.
struct AxisTaps {
    std::vector<Tap> taps;
    std::vector<std::size_t> begin; // taps of index first + i: [begin[i], begin[i + 1])
};

// Scaling 3 pixels to 2, index 0 spans 0 to 3 and takes source 0 with weight 2 and source 1 with
// weight 1; index 1 takes sources 1 and 2 with weights 1 and 2.
AxisTaps axisTaps(int sourceCount, int destinationCount, int first, int last, int knownStart, int knownCount)
{
    AxisTaps result;
    const std::int64_t s = sourceCount;
    const std::int64_t d = destinationCount;
    for (std::int64_t index = first; index < last; ++index) {
        result.begin.push_back(result.taps.size());
        const std::int64_t start = index * s;
        const std::int64_t end = start + s;
        const std::int64_t firstSource = std::max<std::int64_t>(start / d, knownStart);
        // The end is exclusive: scaling 4 to 2, index 0 ends at 4, and (4 - 1) / 2 gives source 1;
        // without the subtraction source 2 would join with no overlap.
        const std::int64_t lastSource = std::min<std::int64_t>((end - 1) / d, knownStart + knownCount - 1);
        for (std::int64_t i = firstSource; i <= lastSource; ++i) {
            const std::int64_t overlap = std::min(end, (i + 1) * d) - std::max(start, i * d);
            result.taps.push_back({static_cast<int>(i - knownStart), static_cast<std::uint64_t>(overlap)});
        }
    }
    // The closing entry lets the last index read begin[i + 1] like the others.
    result.begin.push_back(result.taps.size());
    return result;
}

void storePixel(std::uint8_t* at, PixelLayout layout, std::uint32_t rgb)
{
    if (layout == PixelLayout::Xrgb32) {
        const std::uint32_t value = 0xff000000u | rgb;
        std::memcpy(at, &value, sizeof value);
        return;
    }
    // The three-byte layout holds blue first, then green, then red.
    at[0] = static_cast<std::uint8_t>(rgb);
    at[1] = static_cast<std::uint8_t>(rgb >> 8);
    at[2] = static_cast<std::uint8_t>(rgb >> 16);
}

int bytesPerPixel(PixelLayout layout)
{
    return layout == PixelLayout::Xrgb32 ? 4 : 3;
}

// Adds weight times the horizontally filtered source row into sums (three channels a column).
void accumulateRow(const std::uint32_t* row, const AxisTaps& columns, std::uint64_t weight,
                   std::vector<std::uint64_t>& sums)
{
    for (std::size_t column = 0; column + 1 < columns.begin.size(); ++column) {
        std::uint64_t red = 0;
        std::uint64_t green = 0;
        std::uint64_t blue = 0;
        for (std::size_t t = columns.begin[column]; t < columns.begin[column + 1]; ++t) {
            const std::uint32_t pixel = row[columns.taps[t].sourceIndex];
            red += columns.taps[t].weight * (pixel >> 16 & 0xff);
            green += columns.taps[t].weight * (pixel >> 8 & 0xff);
            blue += columns.taps[t].weight * (pixel & 0xff);
        }
        sums[3 * column] += weight * red;
        sums[3 * column + 1] += weight * green;
        sums[3 * column + 2] += weight * blue;
    }
}

std::uint32_t averaged(const std::uint64_t* sums, std::uint64_t total)
{
    // Adding half the divisor rounds to nearest: with a total of 4, a sum of 255 gives 64 rather
    // than 63. The weights add up to total at most, so no channel passes 255.
    const auto channel = [&](int i) { return static_cast<std::uint32_t>((sums[i] + total / 2) / total); };
    return channel(0) << 16 | channel(1) << 8 | channel(2);
}

// Equal extents: every destination pixel is one source pixel, so nothing needs averaging.
void copyInto(const SourceArea& source, const PixelBuffer& destination, const PixelRect& into,
              const PixelRect& clip)
{
    const int pixelBytes = bytesPerPixel(destination.layout);
    const PixelRect& known = source.known;
    for (int y = clip.y; y < clip.y + clip.heightPixels; ++y) {
        auto* out = static_cast<std::uint8_t*>(destination.pixels) +
                    static_cast<std::size_t>(y) * destination.strideBytes;
        // From buffer row to image row to known row: with into.y = 10 and known.y = 5, y = 20
        // reads known row 5.
        const int sourceY = y - into.y - known.y;
        const bool rowKnown = sourceY >= 0 && sourceY < known.heightPixels;
        if (rowKnown && destination.layout == PixelLayout::Xrgb32 && clip.x - into.x - known.x >= 0 &&
            clip.x + clip.widthPixels - into.x - known.x <= known.widthPixels) {
            // The whole row lies on the screen: one tight loop, as a copy of a full window is.
            const std::uint32_t* from = source.knownPixels + static_cast<std::size_t>(sourceY) * known.widthPixels +
                                        (clip.x - into.x - known.x);
            std::uint8_t* to = out + static_cast<std::size_t>(clip.x) * 4;
            for (int i = 0; i < clip.widthPixels; ++i) {
                // memcpy, since a caller's buffer need not be aligned for 32-bit stores.
                const std::uint32_t value = 0xff000000u | from[i];
                std::memcpy(to + static_cast<std::size_t>(i) * 4, &value, sizeof value);
            }
            continue;
        }
        for (int x = clip.x; x < clip.x + clip.widthPixels; ++x) {
            const int sourceX = x - into.x - known.x;
            // Stays black where the source is not known.
            std::uint32_t rgb = 0;
            if (rowKnown && sourceX >= 0 && sourceX < known.widthPixels)
                rgb = source.knownPixels[static_cast<std::size_t>(sourceY) * known.widthPixels + sourceX];
            storePixel(out + static_cast<std::size_t>(x) * pixelBytes, destination.layout, rgb);
        }
    }
}

} // namespace

void stretchInto(const SourceArea& source, const PixelBuffer& destination, const PixelRect& into)
{
    const int left = std::max(into.x, 0);
    const int top = std::max(into.y, 0);
    // Added in 64 bits because x plus width may exceed an int; the minimum brings the result back
    // into range.
    const int right =
        std::min<std::int64_t>(std::int64_t{into.x} + into.widthPixels, destination.widthPixels);
    const int bottom =
        std::min<std::int64_t>(std::int64_t{into.y} + into.heightPixels, destination.heightPixels);
    // This also catches a rectangle of zero or negative size, so axisTaps() never divides by zero.
    if (left >= right || top >= bottom)
        return;
    if (source.widthPixels == into.widthPixels && source.heightPixels == into.heightPixels) {
        copyInto(source, destination, into, {left, top, right - left, bottom - top});
        return;
    }
    // Weights come from the whole rectangle and clipping only picks the indices, so a partly
    // hidden image keeps its scale. With into.x = -10, a width of 100 and a buffer at least 90
    // wide, columns 10 to 99 are built.
    const AxisTaps columns = axisTaps(source.widthPixels, into.widthPixels, left - into.x, right - into.x,
                                      source.known.x, source.known.widthPixels);
    const AxisTaps rows = axisTaps(source.heightPixels, into.heightPixels, top - into.y, bottom - into.y,
                                   source.known.y, source.known.heightPixels);
    // Row weights times column weights add up to this for a fully known pixel. It takes 64 bits: a
    // white 8192x8192 source reduced to one pixel sums to 17112760320 a channel.
    const std::uint64_t total = std::uint64_t(source.widthPixels) * std::uint64_t(source.heightPixels);
    const int pixelBytes = bytesPerPixel(destination.layout);
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(right - left) * 3);
    for (int y = top; y < bottom; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        const std::size_t row = static_cast<std::size_t>(y - top);
        // A row with no known source has no taps, so its sums stay zero and it comes out black.
        for (std::size_t t = rows.begin[row]; t < rows.begin[row + 1]; ++t) {
            const std::uint32_t* sourceRow =
                source.knownPixels +
                static_cast<std::size_t>(rows.taps[t].sourceIndex) * source.known.widthPixels;
            accumulateRow(sourceRow, columns, rows.taps[t].weight, sums);
        }
        auto* out = static_cast<std::uint8_t*>(destination.pixels) +
                    static_cast<std::size_t>(y) * destination.strideBytes +
                    static_cast<std::size_t>(left) * pixelBytes;
        for (int x = 0; x < right - left; ++x)
            storePixel(out + x * pixelBytes, destination.layout,
                       averaged(&sums[3 * static_cast<std::size_t>(x)], total));
    }
}
