#include "MainFrm.h"

namespace {

// WS_VISIBLE, WS_THICKFRAME, WS_MINIMIZEBOX and WS_MAXIMIZEBOX.
constexpr DWORD kToggledStyleBits = 0x10070000;

} // namespace

bool CMainFrame::PreCreateWindow(CREATESTRUCT& cs)
{
    // The proposed overlapped window is hidden, sizeable and has minimize and maximize boxes;
    // flipping these bits makes it visible at creation, thin-bordered, with a close box alone.
    cs.style ^= kToggledStyleBits;
    return CFrameWnd::PreCreateWindow(cs);
}
