#include "Kadrel.h"

#include "icons/kadrel.xpm"

namespace {

FormDesign kadrelDesign()
{
    FormDesign design;
    design.caption = "Zelbo Mov Grabber";
    design.border = BorderStyle::Sizable;
    design.clientWidthTwips = 5160;
    design.clientHeightTwips = 4965;
    design.backColour = kWhite;
    design.scaleUnit = ScaleUnit::Pixel;
    // The start-up procedure sizes the window before it shows it, and the first showing then
    // centres it on the screen at that size.
    design.startPosition = StartPosition::CenterScreen;
    design.iconXpm = kadrel_xpm;
    return design;
}

PictureBoxDesign picture2Design()
{
    PictureBoxDesign design;
    // One pixel left of the client area and two pixels wider than it.
    design.rect = {-15, 0, 5190, 3570};
    design.foreColour = kWhite;
    design.tabIndex = 3;
    return design;
}

PictureBoxDesign picture1Design()
{
    PictureBoxDesign design;
    // Wholly below the designed client area, so nothing of it is seen.
    design.rect = {1515, 6945, 8880, 3870};
    design.tabIndex = 2;
    return design;
}

} // namespace

Kadrel::Kadrel()
    : Form(kadrelDesign()), mnu_Grab(*this, "Grabber"), Picture2(*this, picture2Design()),
      CommonDialog1(*this), Picture1(*this, picture1Design())
{
}

Kadrel& Kadrel::Default()
{
    return defaultInstance<Kadrel>();
}

void Kadrel::Form_Load() {}

void Kadrel::Form_Activate()
{
    // The activation layout of the picture areas and the start of the Extract Bmp action belong
    // to the start-up procedure, which fills in this handler.
}
