#pragma once
// The design values as the toolkit's own. Private to the forms runtime.

#include "Design.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <string>

inline QColor toQColor(Colour colour)
{
    return QColor(colour.red, colour.green, colour.blue);
}

inline Colour fromQColor(const QColor& colour)
{
    return Colour{static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                  static_cast<std::uint8_t>(colour.blue())};
}

inline QFont toQFont(const FontDesign& design)
{
    QFont font(QString::fromStdString(design.family));
    font.setPointSizeF(design.pointSize);
    font.setBold(design.bold);
    return font;
}

// Texts of the programs end their lines with CR LF; the toolkit breaks lines at LF alone.
inline QString displayText(const std::string& text)
{
    return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
