#pragma once
// The main window: title, menu bar and accelerators from the template's resources, and the view
// filling the client area below the menu bar. No toolbar, no status bar.
//
// Its style word drives the Qt window: WS_VISIBLE shows it as soon as it is made; WS_SYSMENU
// gives it a close box, WS_MINIMIZEBOX and WS_MAXIMIZEBOX their boxes; without WS_THICKFRAME it
// cannot be resized by hand and advertises its size as fixed, which the window manager honours,
// and every SetWindowPos keeps that fixed size up to date. A new main window is placed by the
// window manager and takes two thirds of the screen each way, Qt's own size for a new window.
//
// Menu items and accelerators issue commands through OnCmdMsg: to the view, its document, this
// window and the application, in that order. An item whose command no one handles shows
// disabled, and its keys are taken but issue nothing. Next pane and previous pane (F6,
// Shift+F6) reach this window, which has no panes to switch between.
//
// A window that cannot be resized holds its size against the window system too: when it is given
// another, it asks for its own again, and the view keeps its size meanwhile.
//
// Closing the window (its close box, Exit) closes the document, which asks nothing, destroys the
// view (WM_DESTROY) and then the window; when it was the main window, the message loop ends.

#include "CmdTarget.h"
#include "WindowServices.h"

#include <QMainWindow>

#include <climits>
#include <functional>
#include <vector>

class CDocument;
class CView;
class FrameClientArea;
class QMenu;
struct MenuResource;
struct AcceleratorResource;

inline constexpr int CW_USEDEFAULT = INT_MIN;
// The document's title goes in front of the main window's own title: "doc - title".
inline constexpr DWORD FWS_ADDTOTITLE = 0x00008000;

struct CREATESTRUCT {
    DWORD style = 0;
    DWORD dwExStyle = 0;
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    int cx = CW_USEDEFAULT;
    int cy = CW_USEDEFAULT;
};

class CFrameWnd : public QMainWindow, public CCmdTarget {
public:
    enum AdjustType { adjustBorder = 0, adjustOutside = 1 };

    CFrameWnd();
    ~CFrameWnd() override;

    // Makes the window with the template's resources and the view; false when the view refused.
    // The view factory makes the view as a child of the given parent.
    bool LoadFrame(UINT resourceId, const QString& title, CDocument* document,
                   const std::function<CView*(QWidget*)>& newView);

    HWND GetSafeHwnd() const;
    CView* GetActiveView() const { return m_pViewActive; }
    CDocument* GetActiveDocument() const;

    // The window rectangle for a client rectangle, with this window's style and no menu;
    // adjustBorder leaves WS_EX_CLIENTEDGE out, since the view carries that edge itself.
    virtual void CalcWindowRect(RECT* clientRect, UINT adjustType = adjustBorder);

    // Shows the window, brings it to the front and gives the view the keyboard focus.
    void ActivateFrame();
    // After a document has been opened or made new: the view's initial update, the title, activation.
    void InitialUpdateFrame(CDocument* document);
    // Writes "<document title> - <window title>" (FWS_ADDTOTITLE) or the window title alone.
    void OnUpdateFrameTitle();
    void DestroyWindow();

    bool OnCmdMsg(UINT commandId, Dispatch dispatch) override;
    // Issues a command as a menu item or accelerator does: only when someone handles it.
    void issueCommand(UINT commandId);

    // When the window cannot be resized by hand but has been given another size than its fixed
    // one (a window manager acting on a request that was already stale, or another program), asks
    // for its own size again and returns true. A window manager that insists wins after a few
    // attempts, so that the two never trade sizes for ever.
    bool restoreFixedSize();

protected:
    virtual bool PreCreateWindow(CREATESTRUCT& cs);
    void closeEvent(QCloseEvent* event) override;

private:
    friend class CView;

    void applyStyle(DWORD style);
    void applyDefaultSize();
    void buildMenuBar(const MenuResource& menu);
    void installAccelerators(const std::vector<AcceleratorResource>& table);
    void updateCommandStates(QMenu* menu);
    CView* createView(CDocument* document, const std::function<CView*(QWidget*)>& newView);

    QString m_strTitle;
    DWORD m_style = 0;
    FrameClientArea* m_clientArea = nullptr;
    CView* m_pViewActive = nullptr;
    bool m_destroying = false;
    static constexpr int kMaxRestoreAttempts = 3;
    QSize m_restoringSize;
    int m_restoreAttempts = 0;
};
