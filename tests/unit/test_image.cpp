// Reading and writing the picture files that screenshots and the grabber produce.

#include "Process.h"
#include "SkipOrFail.h"
#include "pictures/Image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace pictures;
using namespace testsupport;

namespace {

// Every pixel different, so a swapped channel, a flipped row or a shifted column shows.
RgbImage patternImage(int widthPixels, int heightPixels)
{
    // The casts keep the low eight bits, so larger pictures wrap round. Pixel (2, 1) becomes 75,
    // 62, 161, while (7, 0) has a red of 259 that is stored as 3.
    RgbImage image(widthPixels, heightPixels);
    for (int y = 0; y < heightPixels; ++y)
        for (int x = 0; x < widthPixels; ++x)
            image.set(x, y,
                      {static_cast<uint8_t>(x * 37 + y), static_cast<uint8_t>(y * 59 + 3),
                       static_cast<uint8_t>((x ^ y) * 11 + 128)});
    return image;
}

// Writes the low byte first whatever the host's byte order, overwriting four bytes that must
// already exist. 0x0000FF00 becomes 00 FF 00 00, and a height of -3 cast to unsigned becomes FD FF
// FF FF.
void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// One way of laying out the same pixels. The name ends up in the test's name, so it must be unique
// and made of letters, digits or underscores.
struct BmpVariant {
    const char* name;
    int bitsPerPixel;
    bool topDown;
    uint32_t headerBytes; // 40, or 124 for the V5 header ImageMagick writes
    bool bitFields;
};

// Builds a BMP byte by byte, independently of the library's own writer.
std::vector<uint8_t> buildBmp(const RgbImage& image, const BmpVariant& variant)
{
    const size_t bytesPerPixel = variant.bitsPerPixel / 8;
    // Rows are rounded up to a multiple of four bytes. Five pixels at 24 bits take 15 bytes, so
    // the stride is 16; at 32 bits the 20 bytes need no padding.
    const size_t stride = (image.width * bytesPerPixel + 3) / 4 * 4;
    // With the 40-byte header the three masks follow it and push the pixels back from byte 54 to
    // byte 66. The 124-byte header already has room for them, so its pixels start at byte 138.
    const size_t maskBytes = variant.bitFields && variant.headerBytes == 40 ? 12 : 0;
    const size_t offset = 14 + variant.headerBytes + maskBytes;
    // The row padding keeps the value 0xEE, so a reader that takes padding for pixels gets wrong
    // colours instead of a harmless black.
    std::vector<uint8_t> bytes(offset + stride * image.height, 0xEE);
    // Header fields that are not set below must read as zero, among them the compression of the
    // variants without masks.
    std::fill(bytes.begin(), bytes.begin() + static_cast<long>(offset), 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    putU32(bytes, 2, static_cast<uint32_t>(bytes.size()));
    putU32(bytes, 10, static_cast<uint32_t>(offset));
    putU32(bytes, 14, variant.headerBytes);
    putU32(bytes, 18, static_cast<uint32_t>(image.width));
    // A negative height is how a BMP says that its first stored row is the top one.
    putU32(bytes, 22, static_cast<uint32_t>(variant.topDown ? -image.height : image.height));
    bytes[26] = 1;
    bytes[28] = static_cast<uint8_t>(variant.bitsPerPixel);
    if (variant.bitFields) {
        // Red in the low byte, unlike the default order, so ignoring the masks gives wrong colours.
        putU32(bytes, 30, 3);
        // Byte 54 is right for both header sizes: it is just past a 40-byte header (14 + 40) and
        // also where the longer header keeps its masks.
        putU32(bytes, 54, 0x000000FF);
        putU32(bytes, 58, 0x0000FF00);
        putU32(bytes, 62, 0x00FF0000);
    }
    for (int y = 0; y < image.height; ++y) {
        // In a bottom-up picture three rows high, y = 0 goes to file row 2 and y = 2 to file row
        // 0.
        const int fileRow = variant.topDown ? y : image.height - 1 - y;
        uint8_t* p = &bytes[offset + stride * fileRow];
        for (int x = 0; x < image.width; ++x) {
            const Rgb c = image.at(x, y);
            // BMP stores blue first by default; the masks above declare red first. The fourth byte
            // is copied only at 32 bits per pixel, since the copy below stops after bytesPerPixel.
            const uint8_t order[4] = {variant.bitFields ? c.r : c.b, c.g, variant.bitFields ? c.b : c.r,
                                      0xFF};
            std::copy(order, order + bytesPerPixel, p);
            p += bytesPerPixel;
        }
    }
    return bytes;
}

class BmpVariants : public ::testing::TestWithParam<BmpVariant> {};

} // namespace

TEST_P(BmpVariants, decodesToTheSamePixels)
{
    // Five pixels make rows that need padding at 24 bits per pixel.
    for (const auto& [w, h] : {std::pair{5, 3}, std::pair{64, 2}}) {
        const RgbImage original = patternImage(w, h);
        const RgbImage decoded = decodeImage(buildBmp(original, GetParam()));
        EXPECT_EQ(decoded.width, w);
        EXPECT_EQ(decoded.height, h);
        // The samples alone would not tell a 5 x 3 picture from a 3 x 5 one, which is why width
        // and height are compared as well.
        EXPECT_EQ(decoded.rgb, original.rgb);
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, BmpVariants,
                         ::testing::Values(BmpVariant{"rgb24BottomUp", 24, false, 40, false},
                                           BmpVariant{"rgb24TopDown", 24, true, 40, false},
                                           BmpVariant{"rgb32BottomUp", 32, false, 40, false},
                                           BmpVariant{"rgb32TopDown", 32, true, 40, false},
                                           BmpVariant{"bitFieldsAfterInfoHeader", 32, false, 40, true},
                                           BmpVariant{"bitFieldsInV5Header", 32, true, 124, true}),
                         [](const ::testing::TestParamInfo<BmpVariant>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// A round trip shows only that writer and reader agree with each other. The layouts themselves are
// pinned by the BMPs built by hand above and the PPM bytes below.
TEST(ImageFiles, ownWritersRoundTrip)
{
    const RgbImage original = patternImage(7, 5);
    EXPECT_EQ(decodeImage(encodeBmp(original)).rgb, original.rgb);
    EXPECT_EQ(decodeImage(encodePpm(original)).rgb, original.rgb);

    const TempDir dir;
    writePpmFile(dir.file("a.ppm"), original);
    writeBmpFile(dir.file("a.bmp"), original);
    EXPECT_EQ(readImageFile(dir.file("a.ppm")).rgb, original.rgb);
    EXPECT_EQ(readImageFile(dir.file("a.bmp")).rgb, original.rgb);
}

TEST(ImageFiles, readsPpmWithCommentsAndSixteenBitSamples)
{
    // Comments stand both before the size and between the size and the maximum value. The single
    // newline after 255 ends the header; the next byte is already a sample.
    const std::string header = "P6\n# made by hand\n2 1\n# another\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (const uint8_t v : {10, 20, 30, 40, 50, 60})
        bytes.push_back(v);
    const RgbImage eightBit = decodeImage(bytes);
    EXPECT_EQ(eightBit.at(0, 0), (Rgb{10, 20, 30}));
    EXPECT_EQ(eightBit.at(1, 0), (Rgb{40, 50, 60}));

    // A maximum above 255 means two bytes per sample, high byte first. 0x8000 is 32768, and 32768
    // * 255 / 65535 is about 127.5, so 128 is expected and a scaling that cuts off the fraction
    // would fail with 127.
    const std::string wideHeader = "P6 1 1 65535\n";
    std::vector<uint8_t> wide(wideHeader.begin(), wideHeader.end());
    for (const uint8_t v : {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00})
        wide.push_back(v);
    EXPECT_EQ(decodeImage(wide).at(0, 0), (Rgb{255, 128, 0}));
}

TEST(ImageFiles, rejectsDamagedFiles)
{
    const std::vector<uint8_t> bmp = encodeBmp(patternImage(4, 4));
    const std::vector<uint8_t> ppm = encodePpm(patternImage(4, 4));
    // In order: nothing at all, an unknown signature, a BMP cut inside its header, a BMP and a PPM
    // each one byte short, and a PPM header that promises 9999999 pixels with no data behind it.
    // Rows of four pixels need no padding at 24 or 32 bits, so the byte missing from the BMP
    // belongs to a pixel.
    const std::vector<std::vector<uint8_t>> damaged = {
        {},
        {'G', 'I', 'F', '8'},
        std::vector<uint8_t>(bmp.begin(), bmp.begin() + 20),
        std::vector<uint8_t>(bmp.begin(), bmp.end() - 1),
        std::vector<uint8_t>(ppm.begin(), ppm.end() - 1),
        {'P', '6', ' ', '9', '9', '9', '9', '9', '9', '9', ' ', '1', ' ', '2', '5', '5', '\n'},
    };
    for (size_t i = 0; i < damaged.size(); ++i)
        EXPECT_THROW(decodeImage(damaged[i]), ImageError) << "case " << i;
    EXPECT_THROW(readImageFile("/nonexistent/picture.bmp"), ImageError);

    // Byte 28 holds the bits per pixel, as in buildBmp. Nothing else differs from a file that
    // decodes, so the depth must be what is refused.
    std::vector<uint8_t> eightBit = bmp;
    eightBit[28] = 8;
    EXPECT_THROW(decodeImage(eightBit), ImageError);
}

TEST(ImageFiles, readsWhatImageMagickWrites)
{
    if (std::system("convert -version > /dev/null 2>&1") != 0)
        SKIP_OR_FAIL_IN_CI("ImageMagick's convert is not installed");
    const TempDir dir;
    // An odd width again forces padding: 33 pixels at 24 bits are 99 bytes in a row of 100.
    const RgbImage original = patternImage(33, 17);
    writePpmFile(dir.file("source.ppm"), original);
    // The formats a screenshot reaches the tests in: ImageMagick's default BMP, the old BMP3 and a
    // 32-bit BMP with alpha, plus PPM written by ImageMagick itself.
    const std::vector<std::vector<std::string>> conversions = {
        {"convert", dir.file("source.ppm"), dir.file("default.bmp")},
        {"convert", dir.file("source.ppm"), "BMP3:" + dir.file("bmp3.bmp")},
        {"convert", dir.file("source.ppm"), "-alpha", "on", "-define", "bmp:format=bmp4",
         dir.file("alpha.bmp")},
        {"convert", dir.file("default.bmp"), "-depth", "8", dir.file("back.ppm")},
        {"convert", dir.file("source.ppm"), "-depth", "16", dir.file("wide.ppm")},
    };
    // The order matters, because the conversion to back.ppm reads the default.bmp that the first
    // command wrote.
    for (const auto& command : conversions) {
        const CommandResult result = runCommand(command);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // Drops a format prefix such as "BMP3:" from the output name. Without a colon find returns
        // npos, and npos + 1 wraps to 0, so the whole name is kept.
        const RgbImage decoded = readImageFile(command.back().substr(command.back().find(':') + 1));
        EXPECT_EQ(decoded.width, original.width) << command.back();
        EXPECT_EQ(decoded.rgb, original.rgb) << command.back();
    }
}

TEST(ImageOperations, cropAndPaste)
{
    const RgbImage original = patternImage(20, 10);
    const RgbImage piece = crop(original, {3, 4, 5, 6});
    // Fatal checks, because the pixel reads below rely on this size.
    ASSERT_EQ(piece.width, 5);
    ASSERT_EQ(piece.height, 6);
    EXPECT_EQ(piece.at(0, 0), original.at(3, 4));
    // The piece's last pixel is (3 + 4, 4 + 5), in the bottom row of the original, so a crop may
    // reach the very edge.
    EXPECT_EQ(piece.at(4, 5), original.at(7, 9));
    // 16 + 5 is 21, one column past the width of 20. Crops that do not fit, or are empty, are
    // refused and not trimmed.
    EXPECT_THROW(crop(original, {16, 0, 5, 1}), ImageError);
    EXPECT_THROW(crop(original, {-1, 0, 5, 1}), ImageError);
    EXPECT_THROW(crop(original, {0, 0, 0, 1}), ImageError);

    RgbImage canvas(8, 8, {1, 2, 3});
    // Unlike crop, paste cuts off what falls outside. Canvas pixel (x, y) takes piece pixel (x -
    // 5, y + 2), so the piece's first two rows and last two columns are lost.
    paste(canvas, piece, 5, -2);
    EXPECT_EQ(canvas.at(5, 0), piece.at(0, 2));
    EXPECT_EQ(canvas.at(7, 3), piece.at(2, 5));
    EXPECT_EQ(canvas.at(4, 0), (Rgb{1, 2, 3}));
    // Row 4 would need row 6 of the piece, which has only rows 0 to 5, so the background must
    // remain.
    EXPECT_EQ(canvas.at(5, 4), (Rgb{1, 2, 3}));
}
