#include "PicturePainter.h"

#include "DigitFont.h"
#include "pictures/FrameCode.h"

#include <algorithm>

namespace mkmovie {

namespace {

using pictures::Rgb;
using pictures::RgbImage;

// The background is three triangle waves of one phase, a third of a period apart per channel, so
// at every pixel at least two channels are on a slope and change when the phase moves. The
// channels stay between 56 and 200, which keeps the background far from the border's saturated
// colours that the picture locator looks for.
constexpr int kPhasePeriod = 512;
constexpr int kPhaseStepPerFrame = 16;
constexpr int kChannelFloor = 56;
constexpr int kChannelSpan = 144;

int triangle(int phase)
{
    const int p = phase % kPhasePeriod;
    return p < kPhasePeriod / 2 ? p : kPhasePeriod - 1 - p;
}

uint8_t channel(int phase)
{
    return static_cast<uint8_t>(kChannelFloor + triangle(phase) * kChannelSpan / (kPhasePeriod / 2));
}

// A darker vertical bar crosses the picture from left to right and wraps around, so that motion is
// visible on top of the slow colour drift.
struct Bar {
    int left;
    int widthPixels;
    bool covers(int x, int pictureWidth) const
    {
        const int offset = ((x - left) % pictureWidth + pictureWidth) % pictureWidth;
        return offset < widthPixels;
    }
};

Bar barForFrame(int widthPixels, int frameNumber)
{
    const int step = std::max(2, widthPixels / 24);
    return {static_cast<int>((static_cast<long>(frameNumber) * step) % widthPixels),
            std::max(8, widthPixels / 12)};
}

void paintBackground(RgbImage& picture, int frameNumber)
{
    const Bar bar = barForFrame(picture.width, frameNumber);
    const int framePhase = (frameNumber % kPhasePeriod) * kPhaseStepPerFrame;
    for (int y = 0; y < picture.height; ++y) {
        const int rowPhase = framePhase + y * (kPhasePeriod / 2) / picture.height;
        for (int x = 0; x < picture.width; ++x) {
            const int phase = rowPhase + x * kPhasePeriod / picture.width;
            Rgb colour{channel(phase), channel(phase + kPhasePeriod / 3),
                       channel(phase + 2 * kPhasePeriod / 3)};
            if (bar.covers(x, picture.width))
                colour = {static_cast<uint8_t>(colour.r * 5 / 8), static_cast<uint8_t>(colour.g * 5 / 8),
                          static_cast<uint8_t>(colour.b * 5 / 8)};
            picture.set(x, y, colour);
        }
    }
}

int digitScale(int heightPixels)
{
    return std::max(2, heightPixels / 60);
}

} // namespace

pictures::PictureRect digitBoxRect(int widthPixels, int heightPixels, int frameNumber)
{
    const int scale = digitScale(heightPixels);
    const std::string digits = std::to_string(frameNumber);
    const int margin = 2 * scale;
    const int boxWidth = std::min(textWidthPixels(digits, scale) + 2 * scale,
                                  widthPixels - 2 * (pictures::kBorderPixels + margin));
    return {pictures::kBorderPixels + margin, pictures::kBorderPixels + margin, boxWidth,
            textHeightPixels(scale) + 2 * scale};
}

void paintSamplePicture(RgbImage& picture, int frameNumber)
{
    paintBackground(picture, frameNumber);

    const pictures::PictureRect box = digitBoxRect(picture.width, picture.height, frameNumber);
    const int scale = digitScale(picture.height);
    picture.fillRect(box.x, box.y, box.width, box.height, {0, 0, 0});
    drawDigits(picture, box.x + scale, box.y + scale, scale, std::to_string(frameNumber), {255, 255, 255});

    pictures::paintFrameCode(picture, frameNumber);
    pictures::paintBorder(picture);
}

} // namespace mkmovie
