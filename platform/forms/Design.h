#pragma once
// The values a form's design gives its window and controls.

#include <cstdint>
#include <string>

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

inline constexpr Colour kWhite{255, 255, 255};
inline constexpr Colour kBlack{0, 0, 0};

// A control's rectangle in twips, relative to the client area of the form that holds it.
struct RectTwips {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

struct FontDesign {
    std::string family;
    double pointSize = 8.25;
    bool bold = false;
};

enum class Alignment {
    Left,
    Right,
    Centre,
};
