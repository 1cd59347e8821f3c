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
//
// Such a drawer may take the rows as a 24-bit BMP file holds them instead (bmpRowsToReplace): blue,
// green and red bytes a pixel, each row padded to four bytes, the rows below the top one lying one
// after another before it in memory. Once it has replaced every pixel, the picture box saves those
// rows as they are, without another pass over them; a drawer or a painting that uses the pixels
// later gets them back as 32-bit values.

#include <cstddef>
#include <cstdint>

enum class Replaced { Nothing, EveryPixel };

// Rows in a BMP file's layout: the top row's first byte, and the bytes from each row to the one
// below it, which lies that far before it in memory. Only the colour bytes of a row may be written.
struct BmpRows {
    std::uint8_t* topRow = nullptr;
    std::size_t rowBytes = 0;
};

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
    // The rows in a BMP file's layout for such a drawer, heightPixels() of them.
    virtual BmpRows bmpRowsToReplace() = 0;
    virtual void replacementDone(Replaced replaced) = 0;
};
