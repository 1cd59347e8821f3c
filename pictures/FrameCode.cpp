#include "FrameCode.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace pictures {

namespace {

// Two blocks of one column must differ at least this much in mean brightness to count as a bit;
// black against white gives about 220 even after a lossy codec, a picture without a code about 0.
constexpr int kMinBitContrast = 64;
// The grey around the blocks, allowing for codecs and either YUV range.
constexpr int kMinBandLuma = 88;
constexpr int kMaxBandLuma = 168;

int luma(Rgb c)
{
    return (77 * c.r + 150 * c.g + 29 * c.b) >> 8;
}

// The mean brightness of a block, sampled away from its edges where codecs bleed neighbours in.
double innerMeanLuma(const RgbImage& picture, int x, int y, int widthPixels, int heightPixels)
{
    const int insetX = std::max(1, widthPixels / 4);
    const int insetY = std::max(1, heightPixels / 4);
    long sum = 0;
    long count = 0;
    for (int row = y + insetY; row < y + heightPixels - insetY; ++row)
        for (int column = x + insetX; column < x + widthPixels - insetX; ++column)
            if (picture.contains(column, row)) {
                sum += luma(picture.at(column, row));
                ++count;
            }
    return count ? static_cast<double>(sum) / count : -1.0;
}

bool isNeutralGrey(double meanLuma)
{
    return meanLuma >= kMinBandLuma && meanLuma <= kMaxBandLuma;
}

// The grey margins left and right of both rows of blocks; a picture without them carries no code,
// however much its blocks happen to differ.
bool bandMarginsAreGrey(const RgbImage& picture, const FrameCodeLayout& layout)
{
    const int marginWidth = layout.left - kBorderPixels;
    if (marginWidth < 4)
        return false;
    const int rightMarginLeft = layout.left + kFrameCodeBits * layout.blockWidthPixels;
    for (const int top : {layout.rowATop, layout.rowBTop})
        for (const int left : {kBorderPixels, rightMarginLeft})
            if (!isNeutralGrey(innerMeanLuma(picture, left, top, marginWidth, layout.blockHeightPixels)))
                return false;
    return true;
}

} // namespace

FrameCodeLayout frameCodeLayout(int widthPixels, int heightPixels)
{
    FrameCodeLayout layout;
    // Sixteen blocks take four fifths of the width and a block a fifteenth of the height, which
    // makes them 8x8 pixels at the smallest picture and square at 4:3.
    layout.blockWidthPixels = widthPixels / 20;
    layout.blockHeightPixels = heightPixels / 15;
    layout.left = (widthPixels - kFrameCodeBits * layout.blockWidthPixels) / 2;
    const int padding = std::max(2, layout.blockHeightPixels / 2);
    layout.bandBottom = heightPixels - kBorderPixels;
    layout.rowBTop = layout.bandBottom - padding - layout.blockHeightPixels;
    layout.rowATop = layout.rowBTop - layout.blockHeightPixels;
    layout.bandTop = layout.rowATop - padding;
    return layout;
}

std::optional<Rgb> borderColourAt(int x, int y, int widthPixels, int heightPixels)
{
    const bool top = y < kBorderPixels;
    const bool bottom = y >= heightPixels - kBorderPixels;
    const bool left = x < kBorderPixels;
    const bool right = x >= widthPixels - kBorderPixels;
    if ((top || bottom) && (left || right))
        return kBorderCorner;
    if (top)
        return kBorderTop;
    if (bottom)
        return kBorderBottom;
    if (left)
        return kBorderLeft;
    if (right)
        return kBorderRight;
    return std::nullopt;
}

void paintBorder(RgbImage& picture)
{
    for (int y = 0; y < picture.height; ++y) {
        const bool edgeRow = y < kBorderPixels || y >= picture.height - kBorderPixels;
        for (int x = 0; x < picture.width; ++x) {
            if (!edgeRow && x == kBorderPixels)
                x = picture.width - kBorderPixels;
            if (const auto colour = borderColourAt(x, y, picture.width, picture.height))
                picture.set(x, y, *colour);
        }
    }
}

void paintFrameCode(RgbImage& picture, int frameNumber)
{
    if (frameNumber < 0 || frameNumber > kMaxFrameNumber)
        throw std::out_of_range("frame number " + std::to_string(frameNumber) + " does not fit the code");
    const FrameCodeLayout layout = frameCodeLayout(picture.width, picture.height);
    picture.fillRect(kBorderPixels, layout.bandTop, picture.width - 2 * kBorderPixels,
                     layout.bandBottom - layout.bandTop, kCodeBandGrey);
    for (int bit = 0; bit < kFrameCodeBits; ++bit) {
        const bool one = (frameNumber >> (kFrameCodeBits - 1 - bit)) & 1;
        const int x = layout.left + bit * layout.blockWidthPixels;
        picture.fillRect(x, layout.rowATop, layout.blockWidthPixels, layout.blockHeightPixels,
                         one ? kCodeOne : kCodeZero);
        picture.fillRect(x, layout.rowBTop, layout.blockWidthPixels, layout.blockHeightPixels,
                         one ? kCodeZero : kCodeOne);
    }
}

std::optional<int> readFrameNumber(const RgbImage& picture)
{
    const FrameCodeLayout layout = frameCodeLayout(picture.width, picture.height);
    if (layout.blockWidthPixels < 2 || layout.blockHeightPixels < 2 || layout.bandTop < kBorderPixels)
        return std::nullopt;
    if (!bandMarginsAreGrey(picture, layout))
        return std::nullopt;
    int number = 0;
    for (int bit = 0; bit < kFrameCodeBits; ++bit) {
        const int x = layout.left + bit * layout.blockWidthPixels;
        const double upper =
            innerMeanLuma(picture, x, layout.rowATop, layout.blockWidthPixels, layout.blockHeightPixels);
        const double lower =
            innerMeanLuma(picture, x, layout.rowBTop, layout.blockWidthPixels, layout.blockHeightPixels);
        if (std::abs(upper - lower) < kMinBitContrast)
            return std::nullopt;
        number = (number << 1) | (upper > lower ? 1 : 0);
    }
    return number;
}

} // namespace pictures
