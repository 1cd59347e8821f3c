/*
 * Measures a font and scales template rectangles to pixels with the result.
 */
#include "DialogUnits.h"

#include <QFont>
#include <QFontMetrics>

#include <cstdint>
#include <cstdlib>

DialogBaseUnits dialogBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int alphabetWidth =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Half the width of two letters, rounded up from the half: (width / 26 + 1) / 2.
    return DialogBaseUnits{(alphabetWidth / 26 + 1) / 2, metrics.height()};
}

int MulDiv(int number, int numerator, int denominator)
{
    // A zero denominator gives -1 rather than a division fault.
    if (denominator == 0)
        return -1;
    // The product is formed in 64 bits because two large ints would overflow. Rounding works on
    // magnitudes and the sign is put back last: -5 * 1 / 2 gives (5 + 1) / 2 = 3, so -3.
    const std::int64_t product = std::int64_t{number} * numerator;
    const std::int64_t half = std::llabs(denominator) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(denominator);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

QRect dialogUnitsToPixels(const QRect& dialogUnits, DialogBaseUnits base)
{
    // With base units 6 x 13, a size of 200 x 100 becomes 300 x 163, the height rounded up from
    // 162.5.
    return QRect(MulDiv(dialogUnits.x(), base.averageCharWidthPixels, 4),
                 MulDiv(dialogUnits.y(), base.charHeightPixels, 8),
                 MulDiv(dialogUnits.width(), base.averageCharWidthPixels, 4),
                 MulDiv(dialogUnits.height(), base.charHeightPixels, 8));
}
