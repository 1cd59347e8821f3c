#pragma once
// Dialog units: the coordinates of dialog templates, scaled to the dialog's font.
//
// A horizontal unit is a quarter of the font's average character width and a vertical unit an
// eighth of its height, so a dialog keeps its proportions with whatever font it is shown in. The
// average width is that of the 52 Latin letters, rounded as the classic window system rounds it.

#include <QRect>

class QFont;

struct DialogBaseUnits {
    int averageCharWidthPixels = 0;
    int charHeightPixels = 0;
};

DialogBaseUnits dialogBaseUnits(const QFont& font);

// number * numerator / denominator, rounded to the nearest integer, halves away from zero.
int MulDiv(int number, int numerator, int denominator);

// A rectangle in dialog units (x, y, width, height) in pixels.
QRect dialogUnitsToPixels(const QRect& dialogUnits, DialogBaseUnits base);
