// The frame code, the border and the picture locator, on pictures painted the way mkmovie paints
// them and then spoiled the way codecs, scalers and screenshots spoil them.

#include "PicturePainter.h"
#include "Process.h"
#include "pictures/FrameCode.h"
#include "pictures/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace pictures;
using namespace testsupport;

namespace {

// Paints onto a fresh image, so the result depends on the size and frame number alone and two
// calls with the same arguments can stand in for one another.
RgbImage samplePicture(int widthPixels, int heightPixels, int frameNumber)
{
    RgbImage picture(widthPixels, heightPixels);
    mkmovie::paintSamplePicture(picture, frameNumber);
    return picture;
}

// Deterministic noise, so a failure can be reproduced.
class Noise {
public:
    // Returns a value from -amplitude to +amplitude. For 40 the remainder modulo 81 is 0 to 80,
    // and subtracting 40 gives -40 to 40. The upper half of the state is used because the low bits
    // of such a generator repeat after short periods. The amplitude must not be negative.
    int next(int amplitude)
    {
        m_state = m_state * 1664525u + 1013904223u;
        return static_cast<int>((m_state >> 16) % (2 * amplitude + 1)) - amplitude;
    }

private:
    // Unsigned, so the multiplication in next() wraps around with a defined result instead of
    // overflowing.
    uint32_t m_state = 12345;
};

// A plain cast would wrap: 250 plus a noise of 40 is 290, which would turn into the dark value 34
// instead of 255.
uint8_t clampChannel(int v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Takes the image by value, so the caller's picture stays as it was. The generator starts anew
// with each call, so equal sizes and amplitudes get equal noise.
RgbImage addNoise(RgbImage image, int amplitude)
{
    Noise noise;
    // The three channels of a pixel get separate noise values, so grey areas turn coloured and not
    // merely lighter or darker.
    for (uint8_t& v : image.rgb)
        v = clampChannel(v + noise.next(amplitude));
    return image;
}

// Averages the 3 by 3 neighbourhood of each pixel. It reads from the source and writes to a copy;
// working in place would feed pixels already blurred into their neighbours.
RgbImage boxBlur(const RgbImage& image)
{
    RgbImage result = image;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            int sum[3] = {0, 0, 0};
            int count = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (image.contains(x + dx, y + dy)) {
                        const Rgb c = image.at(x + dx, y + dy);
                        sum[0] += c.r;
                        sum[1] += c.g;
                        sum[2] += c.b;
                        // Near the edges fewer pixels take part, 4 in a corner and 6 along a side,
                        // so the sum is divided by this count. A fixed 9 would darken the rim.
                        ++count;
                    }
            result.set(
                x, y,
                {clampChannel(sum[0] / count), clampChannel(sum[1] / count), clampChannel(sum[2] / count)});
        }
    return result;
}

// Squeezes every channel into the 16..235 range, as a player that ignores the YUV range shows it.
RgbImage studioRange(RgbImage image)
{
    // 0 becomes 16, 255 becomes 235 and 128 becomes 125. The product is computed as int, so it
    // does not overflow the byte.
    for (uint8_t& v : image.rgb)
        v = static_cast<uint8_t>(16 + v * 219 / 255);
    return image;
}

// Maps the centre of each target pixel back into the source and blends the four pixels around that
// point. When shrinking, the pixels in between are not averaged, which leaves harsher edges than a
// filtered reduction.
RgbImage resizeBilinear(const RgbImage& image, int widthPixels, int heightPixels)
{
    RgbImage result(widthPixels, heightPixels);
    for (int y = 0; y < heightPixels; ++y)
        for (int x = 0; x < widthPixels; ++x) {
            // Half a pixel is added and taken off so that centres map to centres. From 160 to 240
            // wide, x = 1 gives 1.5 * 160 / 240 - 0.5 = 0.5, midway between source pixels 0 and 1.
            // For x = 0 the result is negative, and max keeps it at the edge.
            const double sx = std::max(0.0, (x + 0.5) * image.width / widthPixels - 0.5);
            const double sy = std::max(0.0, (y + 0.5) * image.height / heightPixels - 0.5);
            const int x0 = std::min(static_cast<int>(sx), image.width - 1);
            const int y0 = std::min(static_cast<int>(sy), image.height - 1);
            // On the last column there is no right neighbour, so the column is blended with
            // itself. The next line does the same for the last row.
            const int x1 = std::min(x0 + 1, image.width - 1);
            const int y1 = std::min(y0 + 1, image.height - 1);
            const double fx = sx - x0;
            const double fy = sy - y0;
            // Blends along x in both rows, then along y between them. The lambda argument picks
            // the channel, and adding 0.5 before the cast rounds to the nearest value, which works
            // because the blend is not negative.
            auto mix = [&](auto channel) {
                const double top = channel(image.at(x0, y0)) * (1 - fx) + channel(image.at(x1, y0)) * fx;
                const double bottom = channel(image.at(x0, y1)) * (1 - fx) + channel(image.at(x1, y1)) * fx;
                return clampChannel(static_cast<int>(top * (1 - fy) + bottom * fy + 0.5));
            };
            result.set(x, y, {mix([](Rgb c) { return c.r; }), mix([](Rgb c) { return c.g; }), mix([](Rgb c) {
                                  return c.b;
                              })});
        }
    return result;
}

// Integer division makes every source pixel a block of factor by factor pixels without new
// colours, so a border 2 pixels wide becomes 6 wide at factor 3.
RgbImage enlargeNearest(const RgbImage& image, int factor)
{
    RgbImage result(image.width * factor, image.height * factor);
    for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x)
            result.set(x, y, image.at(x / factor, y / factor));
    return result;
}

} // namespace

struct PictureSize {
    int widthPixels;
    int heightPixels;
};

class FrameCodeSizes : public ::testing::TestWithParam<PictureSize> {};

// 0x5555 and 0xAAAA are complements, so between them each of the 16 bits is seen both set and
// clear beside an opposite neighbour. 0x8001 sets just the two outermost bits, where a shifted
// layout would show first.
TEST_P(FrameCodeSizes, everyBitPatternReadsBackFromThePaintedPicture)
{
    const PictureSize size = GetParam();
    for (const int number : {0, 1, 2, 0x5555, 0xAAAA, 0x8001, 12345, kMaxFrameNumber}) {
        const RgbImage picture = samplePicture(size.widthPixels, size.heightPixels, number);
        // The reader returns an optional, and an empty one is unequal to any number, so finding no
        // code also fails the test for frame 0.
        EXPECT_EQ(readFrameNumber(picture), number) << "frame " << number;
    }
}

// The strict comparisons demand at least one pixel of the band around the blocks on all four
// sides. The two rows of blocks touch each other, and the band ends exactly where the bottom
// border begins.
TEST_P(FrameCodeSizes, blocksAreAtLeastEightPixelsAndInsideTheBorder)
{
    const PictureSize size = GetParam();
    const FrameCodeLayout layout = frameCodeLayout(size.widthPixels, size.heightPixels);
    EXPECT_GE(layout.blockWidthPixels, 8);
    EXPECT_GE(layout.blockHeightPixels, 8);
    EXPECT_GT(layout.left, kBorderPixels);
    EXPECT_LT(layout.left + kFrameCodeBits * layout.blockWidthPixels, size.widthPixels - kBorderPixels);
    EXPECT_GT(layout.rowATop, layout.bandTop);
    EXPECT_EQ(layout.rowBTop, layout.rowATop + layout.blockHeightPixels);
    EXPECT_LT(layout.rowBTop + layout.blockHeightPixels, layout.bandBottom);
    EXPECT_EQ(layout.bandBottom, size.heightPixels - kBorderPixels);
}

// 161 by 121 leaves remainders when the layout divides the size into blocks, and 200 by 400 is
// taller than wide.
INSTANTIATE_TEST_SUITE_P(Sizes, FrameCodeSizes,
                         ::testing::Values(PictureSize{160, 120}, PictureSize{161, 121},
                                           PictureSize{320, 240}, PictureSize{320, 180},
                                           PictureSize{200, 400}, PictureSize{1280, 720}));

// The function pointer accepts the lambdas below because they capture nothing. The name becomes
// part of the test's name, so it has to be unique and made of letters, digits and underscores.
struct Damage {
    const char* name;
    RgbImage (*apply)(const RgbImage&);
};

class FrameCodeDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(FrameCodeDamage, numberSurvives)
{
    for (const PictureSize size : {PictureSize{160, 120}, PictureSize{320, 240}})
        for (const int number : {0, 0x5A5A, 40000, kMaxFrameNumber}) {
            // Some damages change the size: 160 by 120 comes out as 120 by 90 after shrinking. The
            // reader gets no hint of the former size and has to find the blocks from the damaged
            // image alone.
            const RgbImage damaged =
                GetParam().apply(samplePicture(size.widthPixels, size.heightPixels, number));
            EXPECT_EQ(readFrameNumber(damaged), number) << size.widthPixels << "x" << size.heightPixels;
        }
}

// The blur runs twice, so a pixel is influenced by others up to two away in each direction. The
// last lambda names each case after its damage instead of giving it a number.
INSTANTIATE_TEST_SUITE_P(
    Damages, FrameCodeDamage,
    ::testing::Values(
        Damage{"blur", [](const RgbImage& p) { return boxBlur(boxBlur(p)); }},
        Damage{"noise", [](const RgbImage& p) { return addNoise(p, 40); }},
        Damage{"studioRange", [](const RgbImage& p) { return studioRange(p); }},
        Damage{"enlargedTwice", [](const RgbImage& p) { return enlargeNearest(p, 2); }},
        Damage{"scaledByThreeHalves",
               [](const RgbImage& p) { return resizeBilinear(p, p.width * 3 / 2, p.height * 3 / 2); }},
        Damage{"shrunkToThreeQuarters",
               [](const RgbImage& p) { return resizeBilinear(p, p.width * 3 / 4, p.height * 3 / 4); }}),
    [](const ::testing::TestParamInfo<Damage>& testInfo) { return std::string(testInfo.param.name); });

// Plain grey, plain black, noise, a tiny image and an empty one must give no result. Black matters
// because a reader that took dark for a clear bit would report frame 0.
TEST(FrameCodeReader, findsNothingWhereThereIsNoCode)
{
    EXPECT_EQ(readFrameNumber(RgbImage(320, 240, {128, 128, 128})), std::nullopt);
    EXPECT_EQ(readFrameNumber(RgbImage(160, 120, {0, 0, 0})), std::nullopt);
    // With amplitude 127 around 128 the channels range from 1 to 255, so the noise uses nearly the
    // full range without being clamped.
    EXPECT_EQ(readFrameNumber(addNoise(RgbImage(320, 240, {128, 128, 128}), 127)), std::nullopt);
    EXPECT_EQ(readFrameNumber(RgbImage(10, 8, {128, 128, 128})), std::nullopt);
    EXPECT_EQ(readFrameNumber(RgbImage()), std::nullopt);

    // A picture with its border but no code band is not mistaken for frame zero.
    RgbImage bordered(320, 240, {128, 128, 128});
    paintBorder(bordered);
    EXPECT_EQ(readFrameNumber(bordered), std::nullopt);
}

TEST(FrameCodeReader, stripesWhereTheBlocksWouldBeAreNotACode)
{
    // Each column shows white above black exactly where the blocks go, as frame 65535 would, but
    // the grey margins beside the blocks are missing.
    RgbImage stripes(320, 240, {128, 128, 128});
    const FrameCodeLayout layout = frameCodeLayout(stripes.width, stripes.height);
    // The stripe starts at x = 0 and spans the whole width, so it also covers the margins left and
    // right of the blocks that a painted code keeps grey.
    stripes.fillRect(0, layout.rowATop, stripes.width, layout.blockHeightPixels, kCodeOne);
    stripes.fillRect(0, layout.rowBTop, stripes.width, layout.blockHeightPixels, kCodeZero);
    EXPECT_EQ(readFrameNumber(stripes), std::nullopt);
}

TEST(FrameCodeReader, refusesToGuessABitWhoseBlocksLookAlike)
{
    RgbImage picture = samplePicture(320, 240, 0xFFFF);
    const FrameCodeLayout layout = frameCodeLayout(picture.width, picture.height);
    // The sixth block column, counted from the left. The rectangle is two blocks high because row
    // B follows row A directly, so both halves of this bit turn grey. One unreadable bit must void
    // the whole number.
    const int x = layout.left + 5 * layout.blockWidthPixels;
    picture.fillRect(x, layout.rowATop, layout.blockWidthPixels, 2 * layout.blockHeightPixels, kCodeBandGrey);
    EXPECT_EQ(readFrameNumber(picture), std::nullopt);
}

// Both values lie one step outside the valid range. The limits themselves, 0 and kMaxFrameNumber,
// are painted and read back in the tests above.
TEST(FrameCodePainter, rejectsNumbersTheCodeCannotHold)
{
    RgbImage picture(160, 120);
    EXPECT_THROW(paintFrameCode(picture, -1), std::out_of_range);
    EXPECT_THROW(paintFrameCode(picture, kMaxFrameNumber + 1), std::out_of_range);
}

TEST(FrameCodePainter, borderHasItsColoursOnEveryEdgeAndWhiteCorners)
{
    const RgbImage picture = samplePicture(160, 120, 7);
    const int right = picture.width - 1;
    const int bottom = picture.height - 1;
    // The first entry spells out std::pair to fix the element type for the braced entries after
    // it. The points include inner pixels such as (1, 1), since a corner is 2 by 2 pixels.
    for (const auto& [x, y] :
         {std::pair{0, 0}, {1, 1}, {right, 0}, {right - 1, 1}, {0, bottom}, {right, bottom}})
        EXPECT_EQ(picture.at(x, y), kBorderCorner) << x << "," << y;
    // The corners take two pixels at either end, so for a width of 160 the edge colour runs from
    // column 2 to 157. ASSERT stops at the first wrong pixel instead of reporting the whole line.
    for (int x = 2; x < picture.width - 2; ++x) {
        ASSERT_EQ(picture.at(x, 0), (Rgb{255, 0, 0})) << x;
        ASSERT_EQ(picture.at(x, 1), (Rgb{255, 0, 0})) << x;
        ASSERT_EQ(picture.at(x, bottom), (Rgb{0, 0, 255})) << x;
        ASSERT_EQ(picture.at(x, bottom - 1), (Rgb{0, 0, 255})) << x;
    }
    for (int y = 2; y < picture.height - 2; ++y) {
        ASSERT_EQ(picture.at(0, y), (Rgb{0, 255, 0})) << y;
        ASSERT_EQ(picture.at(1, y), (Rgb{0, 255, 0})) << y;
        ASSERT_EQ(picture.at(right, y), (Rgb{255, 255, 0})) << y;
        ASSERT_EQ(picture.at(right - 1, y), (Rgb{255, 255, 0})) << y;
    }
    // Just inside the border the picture's own content starts.
    EXPECT_EQ(borderColourAt(2, 2, picture.width, picture.height), std::nullopt);
}

// Finds the pixel that changes least between two successive frames and requires its channel
// differences to add up to at least 8. That way a repeated or skipped frame shows up anywhere in
// the moving area.
TEST(SamplePicture, consecutiveFramesDifferAwayFromTheFixedMarks)
{
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    const FrameCodeLayout layout = frameCodeLayout(kWidth, kHeight);
    for (const int frame : {0, 15, 31, 32, 99, 1000}) {
        const RgbImage current = samplePicture(kWidth, kHeight, frame);
        const RgbImage next = samplePicture(kWidth, kHeight, frame + 1);
        // The later number can have one digit more, as with 99 and 100, so its box is the one left
        // out.
        const PictureRect box = mkmovie::digitBoxRect(kWidth, kHeight, frame + 1);
        // Larger than the greatest possible difference, 3 * 255 = 765, so the first pixel compared
        // replaces it.
        int smallestChange = 1000;
        for (int y = kBorderPixels; y < layout.bandTop; ++y)
            for (int x = kBorderPixels; x < kWidth - kBorderPixels; ++x) {
                // Tests only the right and lower limits, so the strips above and to the left of
                // the digit box are left out together with it.
                if (x < box.x + box.width && y < box.y + box.height)
                    continue;
                const Rgb a = current.at(x, y);
                const Rgb b = next.at(x, y);
                smallestChange =
                    std::min(smallestChange, std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b));
            }
        EXPECT_GE(smallestChange, 8) << "between frames " << frame << " and " << frame + 1;
    }
}

// The position and size of the picture on the canvas, in pixels. They are both the input for
// pasting and the rectangle the locator has to return.
struct Placement {
    const char* name;
    int canvasWidth;
    int canvasHeight;
    int x;
    int y;
    int pictureWidth;
    int pictureHeight;
    bool noisyCanvas;
};

class PictureLocatorPlacements : public ::testing::TestWithParam<Placement> {};

TEST_P(PictureLocatorPlacements, findsThePictureExactly)
{
    const Placement p = GetParam();
    RgbImage canvas(p.canvasWidth, p.canvasHeight, {128, 128, 128});
    // The noise goes on before the picture is pasted, so the surroundings are noisy while the
    // border and code keep their exact colours.
    if (p.noisyCanvas)
        canvas = addNoise(canvas, 127);
    const RgbImage picture = samplePicture(p.pictureWidth, p.pictureHeight, 321);
    paste(canvas, picture, p.x, p.y);
    EXPECT_EQ(locatePicture(canvas), (PictureRect{p.x, p.y, p.pictureWidth, p.pictureHeight}));
    // Cropping to the expected rectangle, not the located one, keeps the two checks apart: a wrong
    // position does not also spoil the reading.
    EXPECT_EQ(readFrameNumber(crop(canvas, {p.x, p.y, p.pictureWidth, p.pictureHeight})), 321);
}

// bottomRightCorner ends exactly at the canvas edges, 240 + 160 = 400 and 180 + 120 = 300, and
// wholeImage has no surroundings at all, so the locator cannot count on a background around the
// border.
INSTANTIATE_TEST_SUITE_P(
    Placements, PictureLocatorPlacements,
    ::testing::Values(Placement{"offset", 640, 480, 37, 23, 320, 240, false},
                      Placement{"topLeftCorner", 400, 300, 0, 0, 160, 120, false},
                      Placement{"bottomRightCorner", 400, 300, 240, 180, 160, 120, false},
                      Placement{"wholeImage", 320, 240, 0, 0, 320, 240, false},
                      Placement{"noisyScreen", 800, 600, 101, 77, 320, 240, true},
                      Placement{"large", 1400, 800, 50, 40, 1280, 720, false}),
    [](const ::testing::TestParamInfo<Placement>& testInfo) { return std::string(testInfo.param.name); });

TEST(PictureLocator, findsAnEnlargedPictureAndItsCodeStillReads)
{
    RgbImage canvas(800, 600, {200, 200, 200});
    paste(canvas, enlargeNearest(samplePicture(160, 120, 4242), 3), 60, 50);
    const auto rect = locatePicture(canvas);
    // ASSERT ends the test here if nothing was found, because the lines below dereference the
    // optional.
    ASSERT_TRUE(rect);
    EXPECT_EQ(*rect, (PictureRect{60, 50, 480, 360}));
    EXPECT_EQ(readFrameNumber(crop(canvas, *rect)), 4242);
}

// The loose lines have the four border colours but do not meet at corners: the top one starts at x
// = 10, the left one at y = 10. Of the two whole pictures the one of 320 by 240 has four times the
// area and must win.
TEST(PictureLocator, picksTheLargestOfTwoPicturesAndIgnoresLooseColouredLines)
{
    RgbImage canvas(900, 500, {128, 128, 128});
    canvas.fillRect(10, 5, 500, 2, kBorderTop);
    canvas.fillRect(5, 10, 2, 300, kBorderLeft);
    canvas.fillRect(880, 10, 2, 300, kBorderRight);
    canvas.fillRect(10, 480, 500, 2, kBorderBottom);
    paste(canvas, samplePicture(160, 120, 1), 20, 20);
    paste(canvas, samplePicture(320, 240, 2), 300, 200);
    EXPECT_EQ(locatePicture(canvas), (PictureRect{300, 200, 320, 240}));
}

TEST(PictureLocator, findsNothingWithoutACompleteBorder)
{
    EXPECT_EQ(locatePicture(RgbImage(640, 480, {128, 128, 128})), std::nullopt);

    // A picture hanging off the top of the screen has lost its top edge.
    RgbImage cutOff(640, 480, {128, 128, 128});
    // With y = -10 the first ten rows fall outside the canvas, and with them the two rows of the
    // top border. The other three sides remain, and they must not be enough.
    paste(cutOff, samplePicture(320, 240, 5), 100, -10);
    EXPECT_EQ(locatePicture(cutOff), std::nullopt);

    // A rectangle of one colour is not our border.
    RgbImage redFrame(640, 480, {128, 128, 128});
    RgbImage redPicture(200, 150, kBorderTop);
    // Clearing 196 by 146 pixels from (2, 2) leaves a frame two pixels wide, the thickness of the
    // real border, so the colours alone tell them apart.
    redPicture.fillRect(2, 2, 196, 146, {128, 128, 128});
    paste(redFrame, redPicture, 50, 50);
    EXPECT_EQ(locatePicture(redFrame), std::nullopt);
}

// The framecode program, as the end-to-end tests call it on screenshots.
class FramecodeProgram : public ::testing::Test {
protected:
    // Runs before each test of the fixture and writes one input of each kind: a screenshot with
    // the picture at (61, 47), a file that is the picture itself, and a grey image without any.
    void SetUp() override
    {
        RgbImage screen(500, 400, {90, 90, 90});
        paste(screen, samplePicture(320, 240, 4321), 61, 47);
        writeBmpFile(m_dir.file("screen.bmp"), screen);
        writePpmFile(m_dir.file("picture.ppm"), samplePicture(160, 120, 77));
        writeBmpFile(m_dir.file("grey.bmp"), RgbImage(320, 240, {128, 128, 128}));
    }

    TempDir m_dir;
};

// Without --crop the program has to find the picture in the screenshot by itself. With it, the
// four numbers are x, y, width and height. Output is the number and a newline, with nothing else.
TEST_F(FramecodeProgram, readsAPictureAScreenshotAndACrop)
{
    EXPECT_EQ(runCommand({FRAMECODE_PATH, "read", m_dir.file("picture.ppm")}).out, "77\n");
    EXPECT_EQ(runCommand({FRAMECODE_PATH, "read", m_dir.file("screen.bmp")}).out, "4321\n");
    const CommandResult cropped =
        runCommand({FRAMECODE_PATH, "read", m_dir.file("screen.bmp"), "--crop", "61,47,320,240"});
    EXPECT_EQ(cropped.exitCode, 0) << cropped.err;
    EXPECT_EQ(cropped.out, "4321\n");
}

TEST_F(FramecodeProgram, locatesThePicture)
{
    const CommandResult result = runCommand({FRAMECODE_PATH, "locate", m_dir.file("screen.bmp")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "61 47 320 240\n");
}

// Status 1 means the input was usable but held no picture or code; status 2 means the arguments or
// the file could not be used. A crop of 0,0,100,100 is valid but cuts through the picture, so it
// gives 1, while 400,300,320,240 reaches past the 500 by 400 screen and gives 2.
TEST_F(FramecodeProgram, exitStatusTellsNotFoundFromBadArguments)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {{"read", m_dir.file("grey.bmp")}, 1},
        {{"locate", m_dir.file("grey.bmp")}, 1},
        {{"read", m_dir.file("screen.bmp"), "--crop", "0,0,100,100"}, 1},
        {{"read", m_dir.file("screen.bmp"), "--crop", "0,0,100"}, 2},
        {{"read", m_dir.file("screen.bmp"), "--crop", "400,300,320,240"}, 2},
        {{"read", m_dir.file("missing.bmp")}, 2},
        {{"count", m_dir.file("screen.bmp")}, 2},
        {{}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {FRAMECODE_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const CommandResult result = runCommand(argv);
        EXPECT_EQ(result.exitCode, c.exitCode) << ::testing::PrintToString(c.args);
        // A failed run must leave standard output empty, so a caller that reads the number from it
        // cannot mistake an error message for a result.
        EXPECT_EQ(result.out, "") << ::testing::PrintToString(c.args);
    }
}
