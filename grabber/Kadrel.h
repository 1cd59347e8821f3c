#pragma once
// Kadrel, the grabber's main window: laid over the player's window so that its viewport
// Picture2 lies where the player's picture is, with the capture buffer Picture1 below its
// visible client area. Its scale unit is the pixel.

#include "Pairing.h"
#include "forms/CommonDialog.h"
#include "forms/Form.h"
#include "forms/MenuItem.h"
#include "forms/PictureBox.h"

class Kadrel : public Form {
public:
    Kadrel();

    // The one main window of the process, made and loaded on first use.
    static Kadrel& Default();

    // A menu item without sub-items that does nothing; the menu bar gives Kadrel the same
    // height above its client area as the player has above its picture.
    MenuItem mnu_Grab;
    // The viewport whose screen pixels are copied.
    PictureBox Picture2;
    CommonDialog CommonDialog1;
    // The capture buffer, which keeps the copy in its retained image.
    PictureBox Picture1;

    // Copies what the screen shows in the viewport into the capture buffer. raisePlayer raises
    // the player's window again between the steps, as the single-frame flow wants. False when
    // nothing was copied (no context for the viewport, a buffer without pixels, a copy the window
    // system refused or that found none of the viewport on the screen); the buffer is then clear.
    [[nodiscard]] bool CaptureFrame(bool raisePlayer);

protected:
    void Form_Load() override;
    void Form_Activate() override;

private:
    void layOutPictureAreas();
    [[noreturn]] void ExtractBmp();
    [[noreturn]] void ExtractSingleFrame();

    // Whether the viewport lies over the player's view, and where captures read.
    Pairing m_pairing;
};

// Processes pending messages until the timer passes the next whole second after now, rounded:
// between half a second and one and a half, across midnight too (SettleDeadline.h).
void SettleWait();
