#pragma once
// The marks every sample movie's picture carries, and how to find them again in a decoded frame or
// in a screenshot: the frame number as a band of black and white blocks, and a coloured border.
//
// The number is drawn as two rows of sixteen blocks, most significant bit on the left. The upper row
// shows each bit as white (one) or black (zero) and the row beneath shows it inverted, so a bit is
// decided by comparing two neighbouring blocks rather than against a fixed threshold; that survives
// lossy codecs, chroma subsampling and either YUV range. A neutral grey band surrounds the rows.

#include "Image.h"

#include <optional>

namespace pictures {

constexpr int kBorderPixels = 2;
constexpr int kFrameCodeBits = 16;
constexpr int kMaxFrameNumber = (1 << kFrameCodeBits) - 1;
// Below this size the blocks would be smaller than 8x8 pixels and lossy codecs would smear them.
constexpr int kMinPictureWidthPixels = 160;
constexpr int kMinPictureHeightPixels = 120;

constexpr Rgb kBorderTop{255, 0, 0};
constexpr Rgb kBorderBottom{0, 0, 255};
constexpr Rgb kBorderLeft{0, 255, 0};
constexpr Rgb kBorderRight{255, 255, 0};
constexpr Rgb kBorderCorner{255, 255, 255};
constexpr Rgb kCodeBandGrey{128, 128, 128};
constexpr Rgb kCodeOne{255, 255, 255};
constexpr Rgb kCodeZero{0, 0, 0};

// Where the blocks sit in a picture of a given size. Everything scales with the picture, so a
// picture shown enlarged still has its blocks roughly where the layout for its new size expects.
struct FrameCodeLayout {
    int blockWidthPixels = 0;
    int blockHeightPixels = 0;
    int left = 0;       // x of the first column of blocks
    int rowATop = 0;    // y of the row that shows the bits
    int rowBTop = 0;    // y of the row that shows them inverted
    int bandTop = 0;    // the grey band runs from here down to the bottom border
    int bandBottom = 0; // one past the band's last row
};

FrameCodeLayout frameCodeLayout(int widthPixels, int heightPixels);

// The colour the border has at (x, y) in a picture of the given size, or nothing inside the border.
std::optional<Rgb> borderColourAt(int x, int y, int widthPixels, int heightPixels);

void paintBorder(RgbImage& picture);
// Paints the grey band and the blocks. frameNumber must lie in 0..kMaxFrameNumber.
void paintFrameCode(RgbImage& picture, int frameNumber);

// Reads the number from an image that is exactly one picture, at whatever size it was made or is
// shown at. Nothing when the blocks are missing or too faint to tell apart.
std::optional<int> readFrameNumber(const RgbImage& picture);

// Finds the bordered picture inside a larger image, such as a screenshot of a player's window,
// by its coloured border. The rectangle includes the border. The largest picture wins.
std::optional<PictureRect> locatePicture(const RgbImage& screenshot);

} // namespace pictures
