#pragma once
// The picture of a sample movie's frame: a moving background, the frame number in digits, the
// frame code near the bottom and the coloured border.

#include "pictures/Image.h"

namespace mkmovie {

// The rectangle of the digit box in a picture of the given size; the box stays put from frame to
// frame while everything around it moves.
pictures::PictureRect digitBoxRect(int widthPixels, int heightPixels, int frameNumber);

// Paints frame frameNumber (0..pictures::kMaxFrameNumber) over the whole picture.
void paintSamplePicture(pictures::RgbImage& picture, int frameNumber);

} // namespace mkmovie
