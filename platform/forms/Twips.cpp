/*
 * Converts lengths between twips and whole pixels by a factor read from the primary screen on each
 * call. Nothing is cached, so results follow a change of screen or resolution.
 */
#include "Twips.h"

#include "Conversions.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr double kTwipsPerInch = 1440.0;
// What a screen without a known resolution is taken to have.
constexpr double kStandardDotsPerInch = 96.0;

double logicalDotsPerInch(Axis axis)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return kStandardDotsPerInch;
    const qreal dotsPerInch =
        axis == Axis::Horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    // The comparison also turns away zero and NaN, so twipsPerPixel never divides by zero.
    return dotsPerInch > 0 ? dotsPerInch : kStandardDotsPerInch;
}

int screenPixels(Axis axis)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the size is zero, while the resolution above falls back to 96.
    if (screen == nullptr)
        return 0;
    return axis == Axis::Horizontal ? screen->geometry().width() : screen->geometry().height();
}

} // namespace

// The caller must pass a resolution other than zero; nothing is checked here.
double twipsPerPixelAt(double dotsPerInch)
{
    return kTwipsPerInch / dotsPerInch;
}

double twipsPerPixel(Axis axis)
{
    return twipsPerPixelAt(logicalDotsPerInch(axis));
}

int twipsToPixels(double twips, double twipsPerPixelFactor)
{
    // Rounding loses the remainder: at 15 twips per pixel, 100 twips become 7 pixels, which
    // convert back to 105.
    return ToInt32(twips / twipsPerPixelFactor);
}

double pixelsToTwips(int pixels, double twipsPerPixelFactor)
{
    return pixels * twipsPerPixelFactor;
}

int toPixels(double length, ScaleUnit unit, Axis axis)
{
    // Pixel lengths need no screen, but fractions are still rounded.
    if (unit == ScaleUnit::Pixel)
        return ToInt32(length);
    return twipsToPixels(length, twipsPerPixel(axis));
}

double fromPixels(int pixels, ScaleUnit unit, Axis axis)
{
    if (unit == ScaleUnit::Pixel)
        return pixels;
    return pixelsToTwips(pixels, twipsPerPixel(axis));
}

double screenWidthTwips()
{
    return fromPixels(screenPixels(Axis::Horizontal), ScaleUnit::Twip, Axis::Horizontal);
}

double screenHeightTwips()
{
    // At 96 dpi, 1080 pixels give 16200 twips.
    return fromPixels(screenPixels(Axis::Vertical), ScaleUnit::Twip, Axis::Vertical);
}
