/*
 * Builds the record-control window from fixed designs and turns clicks on two of its labels into
 * signals for the rest of the program. The window talks to the other code through GrabberState:
 * loading it sets one flag, a click on Label3 sets another, and the flow that waits for them runs
 * elsewhere. A click on Label2 goes straight to EndProgram.
 */
#include "Frmcount.h"

#include "MKadrel.h"
#include "forms/Runtime.h"

#include "icons/frmcount.xpm"

namespace {

constexpr Colour kRed{255, 0, 0};
constexpr Colour kGreen{0, 255, 0};
constexpr Colour kBlue{0, 0, 255};
constexpr Colour kCyan{0, 255, 255};

// Type sizes in points, unlike the label rectangles, which are in twips.
constexpr double kSmallPoints = 8.25;
constexpr double kButtonPoints = 14.25;
constexpr double kCountdownPoints = 21.75;

FormDesign frmcountDesign()
{
    FormDesign design;
    design.caption = "Zelbo - Record Control";
    design.border = BorderStyle::FixedSingle;
    design.clientWidthTwips = 5310;
    design.clientHeightTwips = 1845;
    design.backColour = kBlack;
    design.scaleUnit = ScaleUnit::Twip;
    design.startPosition = StartPosition::WindowsDefault;
    design.iconXpm = frmcount_xpm;
    design.font = FontDesign{"Arial", kSmallPoints, false};
    return design;
}

// Every label of the window has a black ground and a bold Arial face.
LabelDesign label(RectTwips rect, const char* caption, double points, Colour colour, Alignment alignment,
                  int tabIndex, bool visible = true)
{
    return LabelDesign{rect,     caption, FontDesign{"Arial", points, true}, colour, kBlack, alignment,
                       tabIndex, visible};
}

} // namespace

Frmcount::Frmcount()
    : Form(frmcountDesign()),
      Label8(*this, label({2235, 975, 240, 210}, "", kSmallPoints, kRed, Alignment::Centre, 7)),
      Label7(*this,
             label({3960, 1455, 1275, 210}, "Frames written", kSmallPoints, kBlue, Alignment::Left, 6)),
      Label6(*this,
             label({1755, 1455, 1170, 210}, "Write time left", kSmallPoints, kBlue, Alignment::Left, 5)),
      Label5(*this, label({45, 1455, 1125, 210}, "bmps written", kSmallPoints, kBlue, Alignment::Left, 4)),
      Label3(*this, label({15, 75, 2175, 330}, "Start Recording", kButtonPoints, kCyan, Alignment::Left, 2)),
      Label2(*this,
             label({2970, 105, 2160, 330}, "Stop Recording", kButtonPoints, kGreen, Alignment::Left, 1)),
      Label1(*this, label({540, 495, 4185, 510}, "Recording in 3", kCountdownPoints, kRed, Alignment::Centre,
                          0, false))
{
    // The handlers capture this, so they must not be called once the window is gone.
    Label2.onClick([this] { Label2_Click(); });
    Label3.onClick([this] { Label3_Click(); });
}

Frmcount& Frmcount::Default()
{
    return defaultInstance<Frmcount>();
}

void Frmcount::Form_Load()
{
    // Any non-zero value counts as set. Kadrel::Form_Activate returns early from then on, so
    // coming back to the main window neither lays it out again nor starts a second extraction.
    GrabberState.RecordControlLoaded = -1;
}

// Start Recording: lets the waiting sequence flow begin its countdown.
void Frmcount::Label3_Click()
{
    Label2.setVisible(true);
    // Hiding the label that was clicked keeps the user from asking for a second start.
    Label3.setVisible(false);
    GrabberState.StartRequested = -1;
}

// Stop Recording: ends the program wherever the sequence flow is; the bitmaps written stay.
void Frmcount::Label2_Click()
{
    Label3.setVisible(true);
    Label2.setVisible(false);
    EndProgram();
}
