// Picture boxes: the retained image, clearing, scale modes, native windows and saving.

#include "forms/DrawingContext.h"
#include "forms/Form.h"
#include "forms/PictureBox.h"
#include "forms/Runtime.h"
#include "pictures/Image.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Exercises a picture box by drawing into it and comparing the result pixel by pixel. The pixel
// tests build a PictureForm, whose box starts at 40 by 30 pixels, write rows through the context
// from hDC(), and report the end with drawingDone() or replacementDone(). They then read back
// through image(), the context or a saved file. The gradient tells neighbouring pixels apart, so a
// shifted or lost row shows, while kBack marks what clearing or growing must have filled.
constexpr Colour kBack{10, 20, 30};

// The designs come from static functions because they are needed before the form exists: the base
// takes its design first, and the member picture is then built on a form whose base is already
// constructed.
struct PictureForm : Form {
    static FormDesign design()
    {
        FormDesign d;
        d.caption = "Pictures";
        d.clientWidthTwips = 3000;
        d.clientHeightTwips = 3000;
        d.scaleUnit = ScaleUnit::Pixel;
        return d;
    }
    static PictureBoxDesign pictureDesign()
    {
        PictureBoxDesign d;
        // At 15 twips to the pixel, 600 by 450 gives 40 by 30, and the top of 3000 is pixel 200,
        // the first row under a client area 3000 twips high.
        d.rect = {150, 3000, 600, 450}; // 40 by 30 pixels, wholly below the client area
        d.backColour = kBack;
        return d;
    }
    PictureForm() : Form(design()), picture(*this, pictureDesign()) {}
    PictureBox picture;
};

// Packs the colour as 0xAARRGGBB with full alpha, the layout of QRgb, so the result compares
// directly with QImage::pixel(). kBack becomes 0xff0a141e.
std::uint32_t pixelValue(Colour c)
{
    return 0xff000000u | (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue;
}

// The factors keep each channel within a byte for a 40 by 30 box: (39, 29) gives 234, 232 and 204,
// and column 40, which the shifted copy reaches, gives a red of 240. Red stays a multiple of 6, so
// no such pixel can equal kBack, whose red is 10.
Colour gradient(int x, int y)
{
    return Colour{static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 8),
                  static_cast<std::uint8_t>((x + y) * 3)};
}

void drawGradient(DrawingContext& context)
{
    for (int y = 0; y < context.heightPixels(); ++y) {
        std::uint32_t* row = context.scanLine(y);
        for (int x = 0; x < context.widthPixels(); ++x)
            row[x] = pixelValue(gradient(x, y));
    }
    context.drawingDone();
}

TEST(PictureBox, KeepsWhatIsDrawnWhileOffScreen)
{
    PictureForm form;
    form.show();
    DoEvents();
    PictureBox& picture = form.picture;
    EXPECT_EQ(picture.top(), 200) << "in the form's pixels";
    drawGradient(picture.hDC());
    for (int i = 0; i < 5; ++i)
        DoEvents(); // paint passes must not disturb the image
    const QImage& image = picture.image();
    // A wrong size ends the test here, before the loops ask for pixels outside the image.
    ASSERT_EQ(image.size(), QSize(40, 30));
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(image.pixel(x, y), pixelValue(gradient(x, y))) << x << "," << y;
    }
}

TEST(PictureBox, ClearFillsWithTheBackgroundAndResizingKeepsTheTopLeft)
{
    PictureForm form;
    PictureBox& picture = form.picture;
    drawGradient(picture.hDC());
    // Sizes are in the form's unit, pixels here. One change grows and the other shrinks, so the
    // test covers both an added strip, columns 40 to 49, and a cut, rows 20 to 29.
    picture.setWidth(50);
    picture.setHeight(20);
    DrawingContext& context = picture.hDC();
    ASSERT_EQ(context.widthPixels(), 50);
    ASSERT_EQ(context.heightPixels(), 20);
    // The last pixel of the old picture that survives both changes: old column 39, new bottom row
    // 19.
    EXPECT_EQ(context.scanLine(19)[39], pixelValue(gradient(39, 19)));
    EXPECT_EQ(context.scanLine(0)[45], pixelValue(kBack)) << "new area is the background colour";

    picture.cls();
    const QImage& image = picture.image();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), pixelValue(kBack)) << x << "," << y;
    }
}

// Clearing waits until the pixels are next used; whatever comes next must see the cleared image
// except where it has drawn, and a drawer that replaces every pixel keeps its own.
TEST(PictureBox, ClearingHoldsForWhateverUsesThePixelsNext)
{
    enum class Next { Nothing, ReplaceAll, ReplaceNone, DrawOnePixel, Grow };
    const struct {
        Next next;
        const char* what;
    } cases[] = {
        {Next::Nothing, "the image read right after clearing"},
        {Next::ReplaceAll, "a copy that replaced every pixel"},
        {Next::ReplaceNone, "a copy that failed and wrote nothing"},
        {Next::DrawOnePixel, "a drawer that draws one pixel"},
        {Next::Grow, "the picture box resized before the image is read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PictureForm form;
        PictureBox& picture = form.picture;
        // Drawn before clearing, so that a clear that got lost would show the old gradient instead
        // of the background.
        drawGradient(picture.hDC());
        picture.cls();
        DrawingContext& context = picture.hDC();
        switch (c.next) {
        case Next::Nothing:
            break;
        case Next::ReplaceAll:
            for (int y = 0; y < context.heightPixels(); ++y) {
                std::uint32_t* row = context.scanLineToReplace(y);
                // Shifted by one column, the copy differs from the old picture by 6 in red at
                // every pixel, so a stale image cannot pass for it.
                for (int x = 0; x < context.widthPixels(); ++x)
                    row[x] = pixelValue(gradient(x + 1, y));
            }
            context.replacementDone(Replaced::EveryPixel);
            break;
        case Next::ReplaceNone:
            // Asking for a row to replace must not cancel the clear by itself. With
            // Replaced::Nothing reported, the whole image is still expected in the background
            // colour.
            context.scanLineToReplace(0);
            context.replacementDone(Replaced::Nothing);
            break;
        case Next::DrawOnePixel:
            // Black at (5, 3), where the old gradient had 30, 24, 24 and the background is 10, 20,
            // 30, so the three possible outcomes can be told apart.
            context.scanLine(3)[5] = pixelValue(gradient(0, 0));
            context.drawingDone();
            break;
        case Next::Grow:
            // The clear is still due when the size changes; old and new columns alike must come
            // out in the background colour.
            picture.setWidth(50);
            break;
        }
        for (int i = 0; i < 3; ++i)
            DoEvents(); // paint passes use the pixels too
        const QImage& image = picture.image();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                QRgb expected = pixelValue(kBack);
                if (c.next == Next::ReplaceAll)
                    expected = pixelValue(gradient(x + 1, y));
                else if (c.next == Next::DrawOnePixel && x == 5 && y == 3)
                    expected = pixelValue(gradient(0, 0));
                ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST(PictureBox, InnerSizeIsInItsOwnScaleUnitAndEqualsTheOuterSize)
{
    PictureForm form;
    PictureBox& picture = form.picture;
    EXPECT_EQ(picture.scaleMode(), ScaleUnit::Twip);
    EXPECT_EQ(picture.scaleWidth(), 40 * twipsPerPixel(Axis::Horizontal));
    // The outer size is in the form's unit and the inner size in the box's own, so the two numbers
    // can be compared only once both are pixels.
    picture.setScaleMode(ScaleUnit::Pixel);
    EXPECT_EQ(picture.scaleWidth(), 40);
    EXPECT_EQ(picture.scaleHeight(), 30);
    EXPECT_EQ(picture.width(), picture.scaleWidth()) << "a picture box has no border";
    EXPECT_EQ(picture.height(), picture.scaleHeight());
}

TEST(PictureBox, HasANativeWindowOfItsOwn)
{
    PictureForm form;
    const HWND handle = form.picture.hWnd();
    EXPECT_NE(handle, nullptr);
    EXPECT_NE(handle, form.hWnd());
    EXPECT_EQ(form.picture.hWnd(), handle);
}

TEST(PictureBox, SavesItsImageAsABmpFile)
{
    PictureForm form;
    drawGradient(form.picture.hDC());
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "pellox-picturebox-save.bmp";
    form.picture.saveImage(path.string());
    const pictures::RgbImage read = pictures::readImageFile(path.string());
    std::filesystem::remove(path);
    ASSERT_EQ(read.width, 40);
    ASSERT_EQ(read.height, 30);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const Colour c = gradient(x, y);
            ASSERT_EQ(read.at(x, y), (pictures::Rgb{c.red, c.green, c.blue})) << x << "," << y;
        }
    }
}

} // namespace
