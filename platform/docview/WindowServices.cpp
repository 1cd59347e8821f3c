/*
 * Answers window queries and commands by turning a handle into its live QWidget through
 * WindowRegistry, then reading or changing that widget. Style words come from the registry too,
 * not from Qt's window flags. Sizes depend on two functions that must agree: AdjustWindowRectEx
 * adds the manager's frame around a wanted client area, and SetWindowPos takes it off again before
 * sizing the widget. Both ask hasManagerFrame and WindowRegistry::managerFrame, so a change to one
 * has to be matched in the other.
 */
#include "WindowServices.h"

#include "WindowRegistry.h"
#include "window/MessageWindow.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cstring>

namespace {

// Qt treats "[*]" in a window title as the place of a modified-document mark and removes it; a
// doubled one stands for itself. Titles are file names, which may hold any characters, so the
// escape is applied on the way in and undone on the way out.
const QString kModifiedMark = QStringLiteral("[*]");
const QString kEscapedMark = QStringLiteral("[*][*]");

bool isTopLevel(const QWidget* widget)
{
    return widget->isWindow();
}

QRect screenGeometry()
{
    // Without a screen the empty QRect has width and height 0, which toRect turns into 0, 0, 0, 0.
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

// RECT's right and bottom lie one past the last pixel, while QRect::right() is the last pixel
// itself. For left 10 and width 100, right() would give 109; the sum gives 110, so right minus
// left is the width.
RECT toRect(const QRect& rect)
{
    return RECT{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

QSize clientSizeOf(QWidget* widget)
{
    // This test comes before the size() fallback, which would count the whole widget, edge
    // included.
    if (auto* messageWindow = dynamic_cast<MessageWindow*>(widget))
        return messageWindow->clientSize();
    if (auto* mainWindow = qobject_cast<QMainWindow*>(widget)) {
        if (QWidget* central = mainWindow->centralWidget())
            return central->size();
        // With no central widget to measure, the menu bar's height is taken off by hand: a widget
        // 480 high with a 22-pixel bar leaves 458.
        const QWidget* menu = mainWindow->menuWidget();
        return {widget->width(), widget->height() - (menu ? menu->height() : 0)};
    }
    return widget->size();
}

// The height of a one-line menu bar: the main window's own, so that sizes computed with it match
// the laid-out window exactly, or a probe bar's when no main window has a menu yet.
int oneLineMenuBarHeight()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* mainWindow = qobject_cast<QMainWindow*>(widget);
        if (!mainWindow || !WindowRegistry::handleOf(mainWindow))
            continue;
        // menuWidget() only looks, whereas menuBar() would create an empty bar in a window that
        // has none.
        if (auto* bar = qobject_cast<QMenuBar*>(mainWindow->menuWidget())) {
            // Polishing applies the style and its font first; a size hint taken earlier could
            // differ from the height after layout.
            bar->ensurePolished();
            return bar->sizeHint().height();
        }
    }
    QMenuBar probe;
    probe.addMenu(QStringLiteral("&File"));
    probe.ensurePolished();
    return probe.sizeHint().height();
}

// A child never has a manager's frame, whatever its other bits. For the rest, any one bit of
// WS_CAPTION is enough, so WS_BORDER alone counts.
bool hasManagerFrame(DWORD style)
{
    return (style & WS_CHILD) == 0 && (style & (WS_CAPTION | WS_THICKFRAME)) != 0;
}

} // namespace

int GetWindowText(HWND window, char* buffer, int maxCount)
{
    if (!buffer || maxCount <= 0)
        return 0;
    // Terminated before the lookup, so a dead handle leaves an empty text and not the caller's old
    // bytes.
    buffer[0] = '\0';
    QWidget* widget = WindowRegistry::widgetFor(window);
    if (!widget)
        return 0;
    QString title = widget->windowTitle();
    title.replace(kEscapedMark, kModifiedMark);
    const QByteArray text = title.toUtf8();
    // One byte is reserved for the terminator. For a two-byte character (C3 A9) and maxCount 2,
    // count starts at 1; the byte there, A9, is a continuation byte, so count drops to 0 and the
    // half character is left out.
    std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(text.size()), static_cast<std::size_t>(maxCount) - 1);
    // Never end the copy inside a multi-byte character.
    while (count > 0 && count < static_cast<std::size_t>(text.size()) && (text[count] & 0xC0) == 0x80)
        --count;
    std::memcpy(buffer, text.constData(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

BOOL SetWindowText(HWND window, const char* text)
{
    QWidget* widget = WindowRegistry::widgetFor(window);
    if (!widget)
        return FALSE;
    QString title = QString::fromUtf8(text ? text : "");
    title.replace(kModifiedMark, kEscapedMark);
    widget->setWindowTitle(title);
    return TRUE;
}

HWND GetParent(HWND window)
{
    const QWidget* widget = WindowRegistry::widgetFor(window);
    // A dialog may have a parent widget and still be a window of its own, so it is stopped here
    // and reports no parent.
    if (!widget || isTopLevel(widget))
        return nullptr;
    // Widgets without a handle, such as plain containers, are passed over until a registered
    // ancestor turns up.
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        if (HWND handle = WindowRegistry::handleOf(parent))
            return handle;
    return nullptr;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    if (!rect)
        return FALSE;
    // Tested before the lookup because widgetFor gives nullptr for the desktop, which would then
    // fail like a dead handle.
    if (window == WindowRegistry::desktopHandle()) {
        *rect = toRect(screenGeometry());
        return TRUE;
    }
    const QWidget* widget = WindowRegistry::widgetFor(window);
    if (!widget)
        return FALSE;
    // geometry() leaves out the manager's frame, so it is added from the native window. Before
    // that window exists the margins are zero.
    if (isTopLevel(widget)) {
        const QMargins frame = widget->windowHandle() ? widget->windowHandle()->frameMargins() : QMargins();
        *rect = toRect(widget->geometry().marginsAdded(frame));
    } else {
        *rect = toRect(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
    }
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    if (!rect)
        return FALSE;
    if (window == WindowRegistry::desktopHandle()) {
        *rect = toRect(QRect(QPoint(0, 0), screenGeometry().size()));
        return TRUE;
    }
    QWidget* widget = WindowRegistry::widgetFor(window);
    if (!widget)
        return FALSE;
    *rect = toRect(QRect(QPoint(0, 0), clientSizeOf(widget)));
    return TRUE;
}

LONG GetWindowLong(HWND window, int index)
{
    // The cast keeps the bits, so a style with WS_POPUP reads as a negative number; test it with
    // masks, not by comparing size.
    if (index == GWL_STYLE)
        return static_cast<LONG>(WindowRegistry::style(window));
    if (index == GWL_EXSTYLE)
        return static_cast<LONG>(WindowRegistry::exStyle(window));
    return 0;
}

BOOL IsWindow(HWND window)
{
    return WindowRegistry::contains(window) ? TRUE : FALSE;
}

HWND GetDesktopWindow()
{
    return WindowRegistry::desktopHandle();
}

HWND GetActiveWindow()
{
    return WindowRegistry::handleOf(QApplication::activeWindow());
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN:
        return screenGeometry().width();
    case SM_CYSCREEN:
        return screenGeometry().height();
    case SM_CYMENU:
        return oneLineMenuBarHeight();
    case SM_CYCAPTION: {
        const QMargins frame = WindowRegistry::managerFrame(WS_OVERLAPPEDWINDOW);
        // With a top frame of 30 and a left frame of 4 the caption is 26; the lower bound keeps a
        // frame thicker at the side from giving a negative height.
        return std::max(0, frame.top() - frame.left());
    }
    default:
        return 0;
    }
}

// Works on the rectangle in place. A client area 0, 0, 320, 240 with a 22-pixel menu bar and a
// frame of 4, 30, 4, 4 becomes -4, -52, 324, 244: left and top go negative, and callers use the
// differences as the size.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL hasMenu, DWORD exStyle)
{
    if (!rect)
        return FALSE;
    if (exStyle & WS_EX_CLIENTEDGE) {
        rect->left -= kClientEdgePixels;
        rect->top -= kClientEdgePixels;
        rect->right += kClientEdgePixels;
        rect->bottom += kClientEdgePixels;
    }
    if (hasMenu)
        rect->top -= GetSystemMetrics(SM_CYMENU);
    if (hasManagerFrame(style)) {
        const QMargins frame = WindowRegistry::managerFrame(style);
        rect->left -= frame.left();
        rect->top -= frame.top();
        rect->right += frame.right();
        rect->bottom += frame.bottom();
    }
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, std::uint32_t flags)
{
    QWidget* widget = WindowRegistry::widgetFor(window);
    if (!widget)
        return FALSE;
    const DWORD style = WindowRegistry::style(window);
    if (!(flags & SWP_NOSIZE)) {
        QSize size(std::max(0, cx), std::max(0, cy));
        // Qt sizes a top-level widget without its frame, so the frame comes off the outer size.
        // The menu bar stays in, as it lies inside the widget. An outer 328 by 296 with a frame of
        // 4, 30, 4, 4 gives 320 by 262.
        if (isTopLevel(widget) && hasManagerFrame(style)) {
            const QMargins frame = WindowRegistry::managerFrame(style);
            size = QSize(std::max(0, cx - frame.left() - frame.right()),
                         std::max(0, cy - frame.top() - frame.bottom()));
        }
        // setFixedSize moves the minimum and maximum along with the size; a plain resize would be
        // held to the limits of an earlier fixed size.
        if (isTopLevel(widget) && !(style & WS_THICKFRAME))
            widget->setFixedSize(size);
        else
            widget->resize(size);
    }
    if (!(flags & SWP_NOMOVE))
        widget->move(x, y); // a top-level window's position is its frame's
    return TRUE;
}
