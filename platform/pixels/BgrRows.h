#pragma once
// The 24-bit rows of a BMP file (blue, green, red bytes a pixel) made from 32-bit pixels and back.
//
// A 32-bit pixel is a 0xTTRRGGBB value in the machine's byte order, as the toolkit's images and
// the usual true-colour X screen hold them; the top byte TT is left out. The packing uses the
// widest vector instructions the processor has (RowPacking.h).

#include <cstdint>

// Writes the colours of count pixels as 3 * count bytes at out, blue first; no byte past them is
// touched.
void PackBgrRow(const std::uint32_t* pixels, int count, std::uint8_t* out);

// Reads count pixels of 3 bytes each, blue first, into 0xffRRGGBB values.
void UnpackBgrRow(const std::uint8_t* bytes, int count, std::uint32_t* out);
