#pragma once
// BMP files written from images.
//
// The file is a 24-bit Windows bitmap (a BITMAPFILEHEADER and a BITMAPINFOHEADER, uncompressed,
// rows bottom-up and padded to four bytes), the variant every program reads. Colour depth 24 keeps
// every pixel of a screen copy exactly and leaves out the alpha channel, which a copy of the
// screen does not have.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QImage;

// A picture kept as its BMP file keeps it: the headers, then rows of blue, green and red bytes,
// each padded with zeros to a multiple of four bytes, the bottom row first. A copy that writes its
// rows where the file has them (from topRow, rowBytes apart going down the picture and back in
// memory) leaves a picture that is written as it is, without another pass over its pixels.
class BmpImage {
public:
    BmpImage() : BmpImage(0, 0) {}
    // A black picture of that size; negative extents count as 0.
    BmpImage(int widthPixels, int heightPixels);

    int widthPixels() const { return m_width; }
    int heightPixels() const { return m_height; }
    // The bytes of one row, its padding included.
    std::size_t rowBytes() const { return m_rowBytes; }
    // The first byte of the top row, which the file holds last; row y starts y * rowBytes() before
    // it. Only the colour bytes of a row may be written: the padding stays zero. Null for a picture
    // without pixels.
    std::uint8_t* topRow();
    const std::uint8_t* topRow() const;
    // The bytes of the whole file.
    const std::vector<std::uint8_t>& fileBytes() const { return m_file; }

private:
    int m_width = 0;
    int m_height = 0;
    std::size_t m_rowBytes = 0;
    std::vector<std::uint8_t> m_file;
};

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

// The same for a picture already in the file's layout: its bytes are written as they are.
void WriteBmpFile(const std::string& path, const BmpImage& image);
