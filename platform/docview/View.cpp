/*
 * Routes a view's messages and ties the view to its document and frame. It joins the document at
 * WM_CREATE, not in the constructor; it stops being the frame's active view at WM_DESTROY and
 * leaves the document's list in the destructor.
 */
#include "View.h"

#include "Document.h"
#include "FrameWnd.h"
#include "WindowRegistry.h"

#include <algorithm>

CView::CView() = default;

CView::~CView()
{
    if (m_pDocument) {
        auto& views = m_pDocument->m_views;
        views.erase(std::remove(views.begin(), views.end(), this), views.end());
    }
    WindowRegistry::remove(this);
}

CFrameWnd* CView::GetParentFrame() const
{
    return dynamic_cast<CFrameWnd*>(window());
}

bool CView::OnCmdMsg(UINT commandId, Dispatch dispatch)
{
    if (handleOwnCommand(commandId, dispatch))
        return true;
    return m_pDocument && m_pDocument->OnCmdMsg(commandId, dispatch);
}

LRESULT CView::windowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Passing through the virtual function lets a derived class see each message first.
    return WindowProc(message, wParam, lParam);
}

LRESULT CView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return OnCreate();
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_SIZE:
        OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_PAINT:
        OnDraw();
        return 0;
    default:
        return defaultWindowProc(message, wParam, lParam);
    }
}

int CView::OnCreate()
{
    // Clearing the pointer makes the join happen once, so a repeated WM_CREATE adds no second
    // entry.
    if (m_pCreatingFor) {
        m_pDocument = m_pCreatingFor;
        m_pDocument->m_views.push_back(this);
        m_pCreatingFor = nullptr;
    }
    return 0;
}

void CView::OnDestroy()
{
    // A frame whose active view is another one is left alone.
    if (CFrameWnd* frame = GetParentFrame(); frame && frame->m_pViewActive == this)
        frame->m_pViewActive = nullptr;
}

void CView::OnSize(UINT, int, int) {}

void CView::OnInitialUpdate()
{
    update();
}
