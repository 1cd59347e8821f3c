#pragma once
// The player's main window: visible from creation, a thin border, only a close box, and no
// resizing by hand; its size follows the view (QuenfyView.h).

#include "docview/FrameWnd.h"

class CMainFrame : public CFrameWnd {
protected:
    bool PreCreateWindow(CREATESTRUCT& cs) override;
};
