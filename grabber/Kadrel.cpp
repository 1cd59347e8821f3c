#include "Kadrel.h"

#include "MKadrel.h"
#include "SequenceExtraction.h"
#include "SettleDeadline.h"
#include "forms/Conversions.h"
#include "forms/Dialogs.h"
#include "forms/DrawingContext.h"
#include "forms/Runtime.h"
#include "forms/RuntimeError.h"
#include "windowing/DeviceContext.h"
#include "windowing/WindowSystem.h"

#include "icons/kadrel.xpm"

// The window system's calls on the player's window.
using windowing::BringWindowToTop;
using windowing::IsWindow;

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
      CommonDialog1(*this), Picture1(*this, picture1Design()), m_pairing(*this, Picture2, Picture1)
{
}

Kadrel& Kadrel::Default()
{
    return defaultInstance<Kadrel>();
}

void Kadrel::Form_Load() {}

void Kadrel::Form_Activate()
{
    // Once the record-control window exists, coming back to the main window changes nothing.
    if (GrabberState.RecordControlLoaded)
        return;
    layOutPictureAreas();
    m_pairing.settle(GrabberState.PlayerHwnd);
    if (GrabberState.AutoExtract)
        ExtractBmp();
}

void Kadrel::layOutPictureAreas()
{
    setLeftTwips(leftTwips() + 4);
    setWidthTwips(widthTwips() + 85);
    setHeightTwips(heightTwips() + 360);
    // The growth above allows for frames of one size; each window manager here frames windows its
    // own way, and with the growth alone the viewport would hold more or less of the player on
    // each desktop. So the window then takes the place and size at which its viewport is the
    // player's view, exactly: the same bitmap on every desktop, picture, edge and bar.
    m_pairing.placeOverView(GrabberState.PlayerHwnd);
    Picture2.setWidth(scaleWidth());
    Picture2.setHeight(scaleHeight() - 1);
    Picture1.setWidth(scaleWidth());
    Picture1.setHeight(scaleHeight() - 1);
    // The outer height in twips taken as a number of pixels: far below anything visible.
    Picture1.setTop(heightTwips() + 5000);
    Picture2.setLeft(1);
}

namespace {

// A raise the manager has not granted within its wait is no reason to stop: it is asked again
// before every step of the copy, and a slow manager grants it by then.
void raisePlayer() { BringWindowToTop(GrabberState.PlayerHwnd); }

// The capture buffer's image as the window system's copy writes it, its rows taken as the
// context gives them to any drawer (scanLine) or to one that replaces every pixel or none
// (scanLineToReplace).
PixelBuffer bufferOf(DrawingContext& context, std::uint32_t* (DrawingContext::*rows)(int))
{
    PixelBuffer buffer;
    buffer.pixels = (context.*rows)(0);
    buffer.widthPixels = context.widthPixels();
    buffer.heightPixels = context.heightPixels();
    buffer.strideBytes = context.heightPixels() > 1
                             ? static_cast<int>(reinterpret_cast<std::uint8_t*>((context.*rows)(1)) -
                                                reinterpret_cast<std::uint8_t*>((context.*rows)(0)))
                             : buffer.widthPixels * 4;
    buffer.layout = PixelLayout::Xrgb32;
    return buffer;
}

const char* const kSingleFrameInstructions = "Now switch to the Movie and position\r\n"
                                             "to the frame you want to capture.\r\n"
                                             "(Switch by clicking the movie on the taskbar)\r\n"
                                             "Once this is done, switch back to\r\n"
                                             "   this dialog and click OK\r\n"
                                             "\r\n";

} // namespace

void SettleWait()
{
    SettleDeadline deadline(Timer());
    while (!deadline.passedAt(Timer()))
        DoEventsWaiting(WhenTimerExceeds(deadline.timerSeconds()));
}

bool Kadrel::CaptureFrame(bool raise)
{
    Picture1.cls();
    if (raise)
        raisePlayer();
    Picture1.setScaleMode(ScaleUnit::Pixel);
    const std::int32_t sourceWidth = ToInt32(Picture1.width());
    const std::int32_t sourceHeight = ToInt32(Picture1.height());
    const std::int32_t destWidth = ToInt32(Picture1.scaleWidth());
    const std::int32_t destHeight = ToInt32(Picture1.scaleHeight());
    if (raise)
        raisePlayer();
    const CaptureSource from = m_pairing.sourceForCapture(GrabberState.PlayerHwnd);
    const HDC source = GetDC(from.window);
    if (raise)
        raisePlayer();
    DrawingContext& destination = Picture1.hDC();
    bool copied = false;
    if (source && destWidth > 0 && destHeight > 0 && destination.heightPixels() > 0) {
        // A copy of the whole image (the picture box's inner size in pixels, as always here)
        // replaces every pixel or, failing, none, so the clearing above is carried out only when
        // it fails; a smaller copy is drawn over the cleared image.
        if (destWidth == destination.widthPixels() && destHeight == destination.heightPixels()) {
            copied = StretchBlt(bufferOf(destination, &DrawingContext::scanLineToReplace), 0, 0, destWidth,
                                destHeight, source, from.x, from.y, sourceWidth, sourceHeight, SRCCOPY);
            destination.replacementDone(copied ? Replaced::EveryPixel : Replaced::Nothing);
        } else {
            copied = StretchBlt(bufferOf(destination, &DrawingContext::scanLine), 0, 0, destWidth, destHeight,
                                source, from.x, from.y, sourceWidth, sourceHeight, SRCCOPY);
            destination.drawingDone();
        }
    }
    ReleaseDC(from.window, source);
    DoEvents();
    return copied;
}

void Kadrel::ExtractBmp()
{
    DoEvents();
    const int answer = MsgBox(" Do you wish to save a sequence of bitmaps ?\r\n", MsgBoxStyle::YesNo,
                              "Auto Filename Save Option");
    for (int pass = 0; pass < 3; ++pass)
        DoEvents();
    if (answer == MsgBoxResult::Yes)
        ExtractSequence(*this);
    ExtractSingleFrame();
}

void Kadrel::ExtractSingleFrame()
{
    MsgBox(kSingleFrameInstructions, MsgBoxStyle::OkOnly, "Zelbo Single BMP Extraction");
    raisePlayer();
    SettleWait();
    const bool copied = CaptureFrame(true);
    // Without the player's window, or without a copy, the buffer holds the desktop or nothing:
    // saving it and showing the saved box would report a frame that was never grabbed.
    if (!IsWindow(GrabberState.PlayerHwnd))
        throw RuntimeError(RuntimeError::Category::WindowGone,
                           "the player's window has gone; no bitmap was written");
    if (!copied)
        throw RuntimeError(RuntimeError::Category::CopyFailed,
                           "the player's picture could not be read from the screen; no bitmap was written");
    CommonDialog1.cancelError = true;
    CommonDialog1.flags = CommonDialogFlags::HideReadOnly;
    CommonDialog1.filter = "All bitmap files (*.bmp)|*.bmp";
    CommonDialog1.filterIndex = 1;
    CommonDialog1.initDir = AppPath();
    CommonDialog1.showSave();
    SettleWait();
    const std::string chosen = CommonDialog1.fileName;
    Picture1.saveImage(chosen);
    MsgBox("Saved <<" + chosen + ">>\r\n", MsgBoxStyle::OkOnly, "Zelbo - Saved Bitmap");
    DoEvents();
    EndProgram(0);
}
