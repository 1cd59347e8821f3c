#pragma once
// The drawing context of a picture box: its retained image, open for drawing.
//
// Whatever is drawn through a context lands in the picture box's retained image, which keeps it
// while the picture box is off screen or covered, and which is what the picture box saves. The
// pixels are 32-bit 0xffRRGGBB values, top row first. A drawer calls drawingDone() once it has
// finished, so that the picture box shows the new pixels where it is on screen.
//
// The context lives as long as its picture box; its size changes when the picture box is resized,
// so a drawer asks for the size each time it draws.

//
// A drawer that replaces either every pixel or none (a copy of the whole image, which fails as a
// whole) takes the rows with scanLineToReplace instead and ends with replacementDone, saying
// which it did: a clearing of the picture box that has not been carried out yet (clearing is
// carried out when the pixels are next used) is then dropped when every pixel was replaced and
// carried out when none was, so that a full-frame copy does not first fill the frame. Between the
// two calls nothing else may use the picture box's pixels.

#include <cstdint>

enum class Replaced { Nothing, EveryPixel };

class DrawingContext {
public:
    virtual ~DrawingContext() = default;

    virtual int widthPixels() const = 0;
    virtual int heightPixels() const = 0;
    // The pixels of row y, 0 <= y < heightPixels(); widthPixels() values.
    virtual std::uint32_t* scanLine(int y) = 0;
    virtual void drawingDone() = 0;

    // The same rows for a drawer that replaces every pixel or none.
    virtual std::uint32_t* scanLineToReplace(int y) = 0;
    virtual void replacementDone(Replaced replaced) = 0;
};
