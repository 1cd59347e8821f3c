#pragma once
// Scaling a source area into a pixel buffer with a box filter.
//
// Each destination pixel covers a rectangle of the source, in fractions of source pixels where
// the extents do not divide; it gets the average of what it covers, each source pixel weighted
// by the part of it that is covered, computed exactly in integers and rounded to nearest. Equal
// extents copy each pixel unchanged; an enlargement by a whole factor repeats pixels, a
// reduction by one averages whole blocks.

#include "DeviceContext.h"
#include "ScreenReader.h"

#include <cstdint>

// A source area of widthPixels x heightPixels of which only the rectangle `known` holds pixels
// (rows of known.widthPixels 0x00RRGGBB values, knownPixels first); the rest of the area is black.
struct SourceArea {
    int widthPixels = 0;
    int heightPixels = 0;
    PixelRect known;
    const std::uint32_t* knownPixels = nullptr;
};

// Scales the whole source area into the rectangle `into` of the destination buffer; the parts of
// the rectangle that lie outside the buffer are not written. Extents must be positive and at most
// kMaxCopyExtentPixels.
void stretchInto(const SourceArea& source, const PixelBuffer& destination, const PixelRect& into);
