#pragma once
// Lengths in twips and in pixels.
//
// A twip is 1/1440 of an inch. Windows measure their own position and size in twips, and a form
// measures its client area in twips or pixels, as its scale unit says. The pixels here are the
// toolkit's device-independent pixels; one of them is 1440 divided by the screen's logical dots
// per inch, in each direction, so 15 twips at the usual 96 dpi.

enum class ScaleUnit {
    Twip,
    Pixel,
};

enum class Axis {
    Horizontal,
    Vertical,
};

// Twips per pixel for a logical resolution: 15 at 96 dpi, 12 at 120 dpi.
double twipsPerPixelAt(double dotsPerInch);

// Twips per pixel of the primary screen in that direction.
double twipsPerPixel(Axis axis);

// A length in twips as whole pixels. A length that is not a whole number of pixels goes to the
// nearest pixel, halves to the even one, as every other rounding of the toolkit does.
int twipsToPixels(double twips, double twipsPerPixelFactor);
double pixelsToTwips(int pixels, double twipsPerPixelFactor);

// A length given in the unit as whole pixels of the primary screen, and back.
int toPixels(double length, ScaleUnit unit, Axis axis);
double fromPixels(int pixels, ScaleUnit unit, Axis axis);

// The primary screen's size in twips.
double screenWidthTwips();
double screenHeightTwips();
