#pragma once
// A picture box: a child window with its own X window and a retained image.
//
// Everything drawn into a picture box goes into its retained image, which is as large as the
// picture box's inner area and keeps its pixels while the picture box is off screen or covered;
// the picture box shows that image where it is on screen. Its drawing context (hDC) opens the
// image for drawing, and saveImage writes it as a BMP file. A picture box has no border, so its
// outer and inner sizes are equal.
//
// Like every control, its position and outer size are in the form's scale unit. Its inner size
// is in its own scale unit, twips unless it is set to pixels.

#include "Control.h"
#include "Design.h"
#include "Twips.h"
#include "wintypes/WinTypes.h"

#include <optional>
#include <string>

class DrawingContext;
class PictureWidget;
class QImage;

struct PictureBoxDesign {
    RectTwips rect;
    // The drawing colour.
    Colour foreColour = kBlack;
    // The colour that clearing fills with; the toolkit's button face when absent.
    std::optional<Colour> backColour;
    int tabIndex = 0;
    bool visible = true;
};

class PictureBox : public Control {
public:
    PictureBox(Form& form, const PictureBoxDesign& design);

    ScaleUnit scaleMode() const { return m_scaleMode; }
    void setScaleMode(ScaleUnit unit) { m_scaleMode = unit; }
    // The inner size in the picture box's own scale unit.
    double scaleWidth() const;
    double scaleHeight() const;

    // Fills the retained image with the background colour.
    void cls();

    // The handle of the picture box's X window (windowIdOf), made now if it does not exist yet.
    HWND hWnd() const;
    DrawingContext& hDC();
    const QImage& image() const;

    // Writes the retained image under exactly that name as a 24-bit BMP file, replacing a file of
    // that name. Throws RuntimeError WriteFailed when it cannot, leaving an older file intact.
    void saveImage(const std::string& path) const;

private:
    PictureWidget* m_picture;
    ScaleUnit m_scaleMode = ScaleUnit::Twip;
};
