#pragma once
// BMP files written from images.
//
// The file is a 24-bit Windows bitmap (a BITMAPFILEHEADER and a BITMAPINFOHEADER, uncompressed,
// rows bottom-up and padded to four bytes), the variant every program reads. Colour depth 24 keeps
// every pixel of a screen copy exactly and leaves out the alpha channel, which a copy of the
// screen does not have.

#include <cstdint>
#include <string>
#include <vector>

class QImage;

// The bytes of the BMP file for the image.
std::vector<std::uint8_t> EncodeBmp(const QImage& image);

// Writes the image as a BMP file under exactly that path, replacing a file of that name without
// asking. The bytes go to a new file in the same folder first, which is closed and then renamed
// over the target, so the target is either the old file or the whole new one. The file is not
// forced to the disk before the rename: a sequence writes a file for every marker, and a flush
// each time would cost more than the whole rest of the frame.
// Throws RuntimeError WriteFailed, naming the path and the system's reason, when the folder does
// not exist, the disk is full or any other step fails; no temporary file is left behind then.
void WriteBmpFile(const std::string& path, const QImage& image);
