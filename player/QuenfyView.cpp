#include "QuenfyView.h"

#include "docview/Document.h"
#include "docview/FrameWnd.h"
#include "docview/WinApp.h"

#include <cstring>
#include <string>

namespace {

// The view's sunken edge: two pixels on each side.
constexpr int kEdgeAllowancePixels = 4;

} // namespace

CQuenfyView::CQuenfyView() : m_pMovie(std::make_unique<CMoviePlayer>()) {}

CQuenfyView::~CQuenfyView() = default;

std::int32_t CQuenfyView::LoadMovie()
{
    const auto length = static_cast<std::size_t>(m_strMoviePath.size());
    if (length > CMoviePlayer::kMaxPathLength) {
        reportOpenFailure(m_strMoviePath, "the path is " + std::to_string(length) +
                                              " bytes long, and the player opens paths of at most " +
                                              std::to_string(CMoviePlayer::kMaxPathLength) + " bytes");
        return 0;
    }
    if (m_pMovie->OpenFile(m_strMoviePath.constData()) == 1)
        return 1;
    reportOpenFailure(m_strMoviePath, DescribeMovieOpenFailure());
    return 0;
}

LRESULT CQuenfyView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The background is erased before the controller sees the erase, so that it draws over the
    // fresh background; every other message reaches the controller first. The controller's
    // answer is not used.
    if (message == WM_ERASEBKGND) {
        const LRESULT result = CView::WindowProc(message, wParam, lParam);
        m_pMovie->OfferMessage(GetSafeHwnd(), message, wParam, lParam);
        return result;
    }
    m_pMovie->OfferMessage(GetSafeHwnd(), message, wParam, lParam);
    return CView::WindowProc(message, wParam, lParam);
}

int CQuenfyView::OnCreate()
{
    if (CView::OnCreate() == -1)
        return -1;
    // Set before AttachWindow, which writes the title from it. At most 127 bytes are copied, so
    // the last stays the zero set by the constructor.
    std::strncpy(m_pMovie->m_szAppName, AfxGetAppName(), sizeof m_pMovie->m_szAppName - 1);
    m_pMovie->AttachWindow(GetSafeHwnd());
    return 0;
}

void CQuenfyView::OnDestroy()
{
    CView::OnDestroy();
    m_pMovie->DetachWindow();
}

void CQuenfyView::OnSize(UINT type, int cx, int cy)
{
    CView::OnSize(type, cx, cy);
    CFrameWnd* frame = GetParentFrame();
    // An empty view, such as the 320 by 0 of CloseMovie, does not shrink the frame.
    if (cx == 0 || cy == 0 || !frame)
        return;
    RECT rect{0, 0, cx, cy};
    frame->CalcWindowRect(&rect, CFrameWnd::adjustBorder);
    // The menu bar's height and the view's edge are added to the calculated rectangle; the frame
    // keeps its position.
    SetWindowPos(frame->GetSafeHwnd(), nullptr, 0, 0, rect.right - rect.left + kEdgeAllowancePixels,
                 rect.bottom - rect.top + GetSystemMetrics(SM_CYMENU) + kEdgeAllowancePixels,
                 SWP_NOMOVE | SWP_NOZORDER);
}

void CQuenfyView::OnDraw()
{
    // Without a movie there is nothing to draw.
    if (Movie movie = m_pMovie->GetMovie())
        UpdateMovie(movie);
}
