/*
 * Runs the main window from creation to teardown. LoadFrame registers the window, applies its
 * style, adds menu and accelerators and places the view in the client area; InitialUpdateFrame
 * then shows it with its document. Commands enter at issueCommand and travel through OnCmdMsg. The
 * style kept by LoadFrame later decides sizing and the form of the title. Closing ends in
 * DestroyWindow, either through the document template or directly.
 */
#include "FrameWnd.h"

#include "DocTemplate.h"
#include "Document.h"
#include "ResourceLoading.h"
#include "StandardCommands.h"
#include "View.h"
#include "WinApp.h"
#include "WindowRegistry.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

// The main window's client area. Like a classic frame, it lays the view over its whole area when
// it is resized itself, and leaves the view alone otherwise: a view made smaller by its contents
// (320 x 0 with no movie) stays that small inside an unchanged main window.
class FrameClientArea : public QWidget {
public:
    explicit FrameClientArea(CFrameWnd* frame) : QWidget(frame), m_frame(frame) {}

    void setView(QWidget* view)
    {
        m_view = view;
        layOut();
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // A size the window system imposed on a fixed-size window is taken back, and the view is
        // not stretched to it meanwhile.
        if (!m_frame->restoreFixedSize())
            layOut();
    }

private:
    void layOut()
    {
        if (m_view)
            m_view->setGeometry(rect());
    }

    CFrameWnd* m_frame;
    QPointer<QWidget> m_view;
};

// An empty handler still answers a Query with true, so these commands show as enabled.
CFrameWnd::CFrameWnd()
{
    // A frame has no panes, so next pane and previous pane have nothing to do.
    OnCommand(ID_NEXT_PANE, [] {});
    OnCommand(ID_PREV_PANE, [] {});
}

CFrameWnd::~CFrameWnd()
{
    WindowRegistry::remove(this);
}

HWND CFrameWnd::GetSafeHwnd() const
{
    return WindowRegistry::handleOf(this);
}

CDocument* CFrameWnd::GetActiveDocument() const
{
    return m_pViewActive ? m_pViewActive->GetDocument() : nullptr;
}

bool CFrameWnd::PreCreateWindow(CREATESTRUCT&)
{
    return true;
}

bool CFrameWnd::LoadFrame(UINT resourceId, const QString& title, CDocument* document,
                          const std::function<CView*(QWidget*)>& newView)
{
    CREATESTRUCT cs;
    cs.style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE;
    // PreCreateWindow may change the style, so everything below reads cs. A refusal here leaves
    // nothing registered.
    if (!PreCreateWindow(cs))
        return false;
    m_style = cs.style;
    m_strTitle = title;
    const HWND handle = WindowRegistry::add(this, cs.style, cs.dwExStyle);
    applyStyle(cs.style);
    SetWindowText(handle, title.toUtf8().constData());
    const ResourceSet& resources = AfxGetApp()->resources();
    setWindowIcon(iconPixmap(resources, resourceId));
    if (const MenuResource* menu = resources.menu(resourceId))
        buildMenuBar(*menu);
    if (const auto* table = resources.acceleratorTable(resourceId))
        installAccelerators(*table);
    m_clientArea = new FrameClientArea(this);
    setCentralWidget(m_clientArea);
    // On failure the window is left half built; the caller destroys it.
    if (!createView(document, newView))
        return false;
    applyDefaultSize();
    // Without WS_VISIBLE the window stays hidden until ActivateFrame, by which time the document
    // has been loaded.
    if (cs.style & WS_VISIBLE)
        show();
    return true;
}

CView* CFrameWnd::createView(CDocument* document, const std::function<CView*(QWidget*)>& newView)
{
    CView* view = newView(m_clientArea);
    WindowRegistry::add(view, WS_CHILD | WS_VISIBLE, WS_EX_CLIENTEDGE);
    view->setClientEdge(kClientEdgePixels);
    // Must be set before create(), so that the document is known while the view is being created.
    view->m_pCreatingFor = document;
    // A result of -1 means that the view refused creation. m_pViewActive stays null, so
    // DestroyWindow does not destroy the view a second time.
    if (view->create() == -1) {
        view->destroyWindow();
        return nullptr;
    }
    m_clientArea->setView(view);
    m_pViewActive = view;
    return view;
}

void CFrameWnd::applyStyle(DWORD style)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    // WS_CAPTION combines two bits, one of them WS_BORDER; a plain nonzero test would give a title
    // bar to a window that only has a border.
    if ((style & WS_CAPTION) == WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    // Changing the flags hides a visible window, so this comes before show.
    setWindowFlags(flags);
}

void CFrameWnd::applyDefaultSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Two thirds of the usable screen, so 1920 x 1080 gives 1280 x 720. With no screen, 640 x 480
    // is assumed.
    const QSize screenSize = screen ? screen->availableGeometry().size() : QSize(640, 480);
    const QSize size(screenSize.width() * 2 / 3, screenSize.height() * 2 / 3);
    if (m_style & WS_THICKFRAME)
        resize(size);
    else
        setFixedSize(size);
}

// Returns true when a resize back to the fixed size has been scheduled, which tells the client
// area to leave the view alone. A fixed size is recognised by equal minimum and maximum sizes, as
// setFixedSize leaves them.
bool CFrameWnd::restoreFixedSize()
{
    const QSize fixedSize = minimumSize();
    if ((m_style & WS_THICKFRAME) || fixedSize != maximumSize() || size() == fixedSize)
        return false;
    // Attempts are counted per fixed size, so a newly set size starts with a full allowance.
    if (fixedSize != m_restoringSize) {
        m_restoringSize = fixedSize;
        m_restoreAttempts = 0;
    }
    // A window system that insists on its own size would otherwise cause an endless exchange of
    // resizes. After the last attempt, false lets the view be laid out at the imposed size.
    if (m_restoreAttempts >= kMaxRestoreAttempts)
        return false;
    ++m_restoreAttempts;
    // Not from inside the resize that is being laid out: once it has finished.
    QTimer::singleShot(0, this, [this, fixedSize] {
        // The fixed size may have changed before the timer fires; a stale request is then dropped.
        if (minimumSize() == fixedSize && maximumSize() == fixedSize)
            resize(fixedSize);
    });
    return true;
}

void CFrameWnd::CalcWindowRect(RECT* clientRect, UINT adjustType)
{
    DWORD exStyle = static_cast<DWORD>(GetWindowLong(GetSafeHwnd(), GWL_EXSTYLE));
    // With adjustBorder the client edge is left out of the calculation, so the rectangle grows
    // only by the frame's other borders.
    if (adjustType == adjustBorder)
        exStyle &= ~WS_EX_CLIENTEDGE;
    AdjustWindowRectEx(clientRect, m_style, FALSE, exStyle);
}

void CFrameWnd::ActivateFrame()
{
    show();
    raise();
    activateWindow();
    if (m_pViewActive)
        m_pViewActive->setFocus(Qt::ActiveWindowFocusReason);
}

void CFrameWnd::InitialUpdateFrame(CDocument* document)
{
    // A view that is not attached to this document is not updated.
    if (m_pViewActive && m_pViewActive->GetDocument() == document)
        m_pViewActive->OnInitialUpdate();
    OnUpdateFrameTitle();
    ActivateFrame();
}

void CFrameWnd::OnUpdateFrameTitle()
{
    QString title = m_strTitle;
    const CDocument* document = GetActiveDocument();
    // A document titled "run.mov" in a window titled "Player" gives "run.mov - Player"; without
    // FWS_ADDTOTITLE or a document the title is just "Player".
    if ((m_style & FWS_ADDTOTITLE) && document)
        title = document->GetTitle() + QStringLiteral(" - ") + m_strTitle;
    SetWindowText(GetSafeHwnd(), title.toUtf8().constData());
}

bool CFrameWnd::OnCmdMsg(UINT commandId, Dispatch dispatch)
{
    if (m_pViewActive && m_pViewActive->OnCmdMsg(commandId, dispatch))
        return true;
    if (handleOwnCommand(commandId, dispatch))
        return true;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(commandId, dispatch);
}

void CFrameWnd::issueCommand(UINT commandId)
{
    if (OnCmdMsg(commandId, Dispatch::Query))
        OnCmdMsg(commandId, Dispatch::Execute);
}

void CFrameWnd::closeEvent(QCloseEvent* event)
{
    // The window goes away through DestroyWindow, never by Qt's own closing.
    event->ignore();
    CDocument* document = GetActiveDocument();
    // The document can refuse, and the window then simply stays open.
    if (document && !document->SaveModified())
        return;
    // closeDocument destroys this window through DestroyWindow and deletes the document too. A
    // document without a template is not deleted here; only the window goes.
    if (document && document->GetDocTemplate())
        document->GetDocTemplate()->closeDocument();
    else
        DestroyWindow();
}

void CFrameWnd::DestroyWindow()
{
    // Teardown can be requested again before the deferred deletion happens; later calls return at
    // once.
    if (m_destroying)
        return;
    m_destroying = true;
    if (m_pViewActive) {
        CView* view = m_pViewActive;
        // The view is destroyed before the frame leaves the registry, while its parent window
        // still exists.
        view->destroyWindow();
        m_pViewActive = nullptr;
    }
    hide();
    WindowRegistry::remove(this);
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        // Cleared before the object goes, so that the application is not left pointing to a
        // deleted window. Only the main window ends the event loop.
        app->m_pMainWnd = nullptr;
        QCoreApplication::quit();
    }
    // This may be running inside the window's own closeEvent, so deletion waits until control is
    // back in the event loop.
    deleteLater();
}
