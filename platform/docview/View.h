#pragma once
// A view: the window inside the main window, below its menu bar, that shows the document.
//
// Every message of the view goes through WindowProc, which a program overrides to see messages
// before the shell does; the shell's own processing (CView::WindowProc) calls the handlers
// below for their messages and gives every other message the window's default processing, which
// for WM_ERASEBKGND erases the background. The view has a sunken 2-pixel edge around its client
// area. It handles commands before its document does.

#include "CmdTarget.h"
#include "window/MessageWindow.h"

class CDocument;
class CFrameWnd;

class CView : public MessageWindow, public CCmdTarget {
public:
    CView();
    ~CView() override;

    CDocument* GetDocument() const { return m_pDocument; }
    CFrameWnd* GetParentFrame() const;
    HWND GetSafeHwnd() const { return handle(); }

    bool OnCmdMsg(UINT commandId, Dispatch dispatch) override;

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // WM_CREATE: joins the document the view is made for; returns 0, or -1 to refuse.
    virtual int OnCreate();
    // WM_DESTROY: the main window stops counting the view as its active one.
    virtual void OnDestroy();
    // WM_SIZE with the type and the new client size.
    virtual void OnSize(UINT type, int cx, int cy);
    // WM_PAINT, after the erase. The view draws through the window itself, so no drawing context
    // is handed over.
    virtual void OnDraw() = 0;
    // After a document has been opened or made new: the view is redrawn.
    virtual void OnInitialUpdate();

private:
    friend class CFrameWnd;
    friend class CDocument;

    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam) final;

    CDocument* m_pDocument = nullptr;
    CDocument* m_pCreatingFor = nullptr; // the document named when the main window makes the view
};
