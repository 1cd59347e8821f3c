/*
 * Turns files and byte buffers into pictures and back, and does the pixel work on them. A file is
 * read whole, its first two bytes choose the decoder, and the PPM path checks header, dimensions
 * and data length before it allocates the picture. Encoding runs the other way: an encoder builds
 * the complete file in memory and one shared writer puts it on disk. Unusable input, bad
 * rectangles and failed file access surface as ImageError.
 */
#include "Image.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace pictures {

namespace {

// Pictures this large are not something a test makes, so a header claiming more is corrupt.
constexpr int kMaxDimensionPixels = 32768;

// Runs before the picture is allocated, so a corrupt header cannot ask for an enormous buffer.
// Zero is refused as well as negative sizes.
void checkDimensions(int widthPixels, int heightPixels)
{
    if (widthPixels <= 0 || heightPixels <= 0 || widthPixels > kMaxDimensionPixels ||
        heightPixels > kMaxDimensionPixels)
        throw ImageError("image dimensions out of range: " + std::to_string(widthPixels) + "x" +
                         std::to_string(heightPixels));
}

// Walks the text part of a PPM with one moving position. Call nextNumber for width, height and
// maximum value in that order, and dataOffset only after the third, because it is derived from
// where the last number stopped. It keeps a reference, so the bytes must outlive it.
class PpmHeaderParser {
public:
    explicit PpmHeaderParser(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

    int nextNumber()
    {
        skipSpaceAndComments();
        if (m_pos >= m_bytes.size() || !isDigit(m_bytes[m_pos]))
            throw ImageError("malformed PPM header");
        long value = 0;
        while (m_pos < m_bytes.size() && isDigit(m_bytes[m_pos])) {
            value = value * 10 + (m_bytes[m_pos++] - '0');
            // Checked after each digit, so value stays far below the limit of long however many
            // digits follow.
            if (value > 1000000)
                throw ImageError("malformed PPM header");
        }
        return static_cast<int>(value);
    }
    // The header ends with exactly one whitespace byte; the samples follow immediately.
    size_t dataOffset() const { return m_pos + 1; }

private:
    static bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
    static bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void skipSpaceAndComments()
    {
        while (m_pos < m_bytes.size()) {
            if (isSpace(m_bytes[m_pos])) {
                ++m_pos;
            } else if (m_bytes[m_pos] == '#') {
                // Stops on the newline without consuming it; the outer loop then skips it as
                // ordinary space, so several comment lines in a row work.
                while (m_pos < m_bytes.size() && m_bytes[m_pos] != '\n')
                    ++m_pos;
            } else {
                break;
            }
        }
    }

    const std::vector<uint8_t>& m_bytes;
    // Starts behind the two signature bytes, which decodePpm has already checked.
    size_t m_pos = 2;
};

} // namespace

RgbImage decodePpm(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6')
        throw ImageError("not a binary PPM image");
    PpmHeaderParser parser(bytes);
    const int widthPixels = parser.nextNumber();
    const int heightPixels = parser.nextNumber();
    const int maxValue = parser.nextNumber();
    checkDimensions(widthPixels, heightPixels);
    if (maxValue <= 0 || maxValue > 65535)
        throw ImageError("PPM maximum sample value out of range");

    const size_t bytesPerSample = maxValue < 256 ? 1 : 2;
    // The cast comes first so that the whole product is computed in size_t rather than int.
    const size_t samples = static_cast<size_t>(widthPixels) * heightPixels * 3;
    const size_t offset = parser.dataOffset();
    // The offset is tested first because a header that ends with the file puts it one past the
    // end, and the unsigned subtraction would then wrap to a huge number.
    if (offset > bytes.size() || bytes.size() - offset < samples * bytesPerSample)
        throw ImageError("PPM data is truncated");

    RgbImage image(widthPixels, heightPixels);
    for (size_t i = 0; i < samples; ++i) {
        const uint8_t* p = &bytes[offset + i * bytesPerSample];
        // Two-byte samples are stored with the high byte first.
        const unsigned value = bytesPerSample == 1 ? p[0] : (p[0] << 8) | p[1];
        // Rescales to 0..255, and adding half the maximum rounds to nearest: with a maximum of 31,
        // sample 16 gives (4080 + 15) / 31 = 132, where plain division would give 131.
        image.rgb[i] = static_cast<uint8_t>((value * 255u + maxValue / 2) / maxValue);
    }
    return image;
}

RgbImage::RgbImage(int widthPixels, int heightPixels, Rgb fill) : width(widthPixels), height(heightPixels)
{
    rgb.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = fill.r;
        rgb[i + 1] = fill.g;
        rgb[i + 2] = fill.b;
    }
}

Rgb RgbImage::at(int x, int y) const
{
    // No bounds check here or in set; callers must keep to coordinates for which contains is true.
    // In a picture 160 wide, (3, 2) starts at byte (2 * 160 + 3) * 3 = 969.
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
}

void RgbImage::set(int x, int y, Rgb colour)
{
    uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
}

void RgbImage::fillRect(int x, int y, int widthPixels, int heightPixels, Rgb colour)
{
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    // Measured from the unclipped x, so a rectangle 10 wide at x = -3 covers columns 0 to 6. One
    // wholly outside leaves the loops nothing to do.
    const int right = std::min(x + widthPixels, width);
    const int bottom = std::min(y + heightPixels, height);
    for (int row = top; row < bottom; ++row)
        for (int column = left; column < right; ++column)
            set(column, row, colour);
}

RgbImage decodeImage(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return decodeBmp(bytes);
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == '6')
        return decodePpm(bytes);
    throw ImageError("not a BMP or binary PPM image");
}

RgbImage readImageFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ImageError("cannot open " + path);
    // Stream buffer iterators deliver raw bytes, whitespace included.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        return decodeImage(bytes);
    } catch (const ImageError& error) {
        // The decoders know only bytes, so the path is added to their message here.
        throw ImageError(path + ": " + error.what());
    }
}

std::vector<uint8_t> encodePpm(const RgbImage& image)
{
    const std::string header =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    // The samples follow the header unchanged, since RgbImage already has PPM's layout: a 3x2
    // picture becomes 11 header bytes plus 18 sample bytes.
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), image.rgb.begin(), image.rgb.end());
    return bytes;
}

namespace {

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test below also catches a disk that fills up late,
    // besides a failed open or write.
    out.close();
    if (!out)
        throw ImageError("cannot write " + path);
}

} // namespace

void writePpmFile(const std::string& path, const RgbImage& image)
{
    writeBytes(path, encodePpm(image));
}

void writeBmpFile(const std::string& path, const RgbImage& image)
{
    writeBytes(path, encodeBmp(image));
}

RgbImage crop(const RgbImage& image, const PictureRect& rect)
{
    if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 ||
        rect.x + rect.width > image.width || rect.y + rect.height > image.height)
        throw ImageError("crop rectangle lies outside the image");
    RgbImage result(rect.width, rect.height);
    const size_t rowBytes = static_cast<size_t>(rect.width) * 3;
    for (int row = 0; row < rect.height; ++row) {
        // Rows are copied whole, each found by the source's width and stored by the crop's own,
        // since the two differ in row length.
        const uint8_t* from = &image.rgb[(static_cast<size_t>(rect.y + row) * image.width + rect.x) * 3];
        std::memcpy(&result.rgb[row * rowBytes], from, rowBytes);
    }
    return result;
}

void paste(RgbImage& canvas, const RgbImage& picture, int x, int y)
{
    // Clips pixel by pixel, so x and y may be negative and the picture may hang over any edge.
    for (int row = 0; row < picture.height; ++row)
        for (int column = 0; column < picture.width; ++column)
            if (canvas.contains(x + column, y + row))
                canvas.set(x + column, y + row, picture.at(column, row));
}

} // namespace pictures
