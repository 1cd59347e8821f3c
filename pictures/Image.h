#pragma once
// A plain RGB picture and the few file formats the tests exchange pictures in: the grabber saves
// BMP files, ImageMagick turns screenshots into BMP or PPM, and PPM is the simplest thing to write.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pictures {

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Tightly packed rows of r, g, b bytes, top row first.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    RgbImage() = default;
    RgbImage(int widthPixels, int heightPixels, Rgb fill = {});

    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    Rgb at(int x, int y) const;
    void set(int x, int y, Rgb colour);
    // Fills the rectangle, clipped to the picture.
    void fillRect(int x, int y, int widthPixels, int heightPixels, Rgb colour);
};

struct PictureRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes a BMP (24 or 32 bits per pixel, uncompressed or with bit fields, either row order) or a
// binary PPM (P6, 8 or 16 bits per sample), chosen by the leading bytes. Throws ImageError.
RgbImage decodeImage(const std::vector<uint8_t>& bytes);
RgbImage decodeBmp(const std::vector<uint8_t>& bytes);
RgbImage decodePpm(const std::vector<uint8_t>& bytes);
RgbImage readImageFile(const std::string& path);

std::vector<uint8_t> encodePpm(const RgbImage& image);
// A 24-bit bottom-up BMP, the variant most programs write.
std::vector<uint8_t> encodeBmp(const RgbImage& image);
void writePpmFile(const std::string& path, const RgbImage& image);
void writeBmpFile(const std::string& path, const RgbImage& image);

// Throws ImageError unless the rectangle lies wholly inside the image.
RgbImage crop(const RgbImage& image, const PictureRect& rect);
// Copies the picture into the canvas with its top-left corner at (x, y), clipped to the canvas.
void paste(RgbImage& canvas, const RgbImage& picture, int x, int y);

} // namespace pictures
