#include "WindowSystem.h"

#include "x11/X11Connection.h"
#include "x11/X11WindowActions.h"
#include "x11/X11Windows.h"

namespace windowing {

HWND FindWindowA(const char* className, const char* windowName)
{
    x11::Connection* connection = x11::Connection::processWide();
    if (className != nullptr || windowName == nullptr || connection == nullptr)
        return nullptr;
    // A window that goes away during the search is passed over; its error ends nothing.
    x11::ErrorTrap trap(*connection);
    return windowHandleOfId(x11::findClientByTitle(*connection, windowName));
}

bool BringWindowToTop(HWND window)
{
    x11::Connection* connection = x11::Connection::processWide();
    return window != nullptr && connection != nullptr && x11::raiseToTop(*connection, windowIdOf(window));
}

bool IsWindow(HWND window)
{
    x11::Connection* connection = x11::Connection::processWide();
    if (window == nullptr || connection == nullptr)
        return false;
    x11::ErrorTrap trap(*connection);
    return x11::geometry(*connection, windowIdOf(window)).has_value();
}

bool IsWindowVisible(HWND window)
{
    x11::Connection* connection = x11::Connection::processWide();
    if (window == nullptr || connection == nullptr)
        return false;
    x11::ErrorTrap trap(*connection);
    return x11::isViewable(*connection, windowIdOf(window));
}

namespace {

// The drawable area's rectangle on the screen, grown by the window manager's frame when asked
// (there is none without a manager).
bool screenRect(HWND window, RECT* rect, bool withFrame)
{
    x11::Connection* connection = x11::Connection::processWide();
    if (window == nullptr || rect == nullptr || connection == nullptr)
        return false;
    x11::ErrorTrap trap(*connection);
    const std::optional<x11::Geometry> area = x11::geometry(*connection, windowIdOf(window));
    if (!area)
        return false;
    const x11::FrameExtents frame =
        withFrame ? x11::frameExtents(*connection, windowIdOf(window)) : x11::FrameExtents{};
    *rect = RECT{area->rootX - frame.left, area->rootY - frame.top, area->rootX + area->widthPixels + frame.right,
                 area->rootY + area->heightPixels + frame.bottom};
    return true;
}

} // namespace

bool GetClientRect(HWND window, RECT* rect)
{
    if (!screenRect(window, rect, false))
        return false;
    *rect = RECT{0, 0, rect->right - rect->left, rect->bottom - rect->top};
    return true;
}

bool GetScreenRect(HWND window, RECT* rect)
{
    return screenRect(window, rect, false);
}

bool GetWindowRect(HWND window, RECT* rect)
{
    return screenRect(window, rect, true);
}

bool MoveWindow(HWND window, int x, int y, int width, int height, bool /*repaint*/)
{
    x11::Connection* connection = x11::Connection::processWide();
    return window != nullptr && connection != nullptr &&
           x11::moveOuterRect(*connection, windowIdOf(window), x11::OuterRect{x, y, width, height});
}

bool RequestFrameExtents(HWND window, RECT* frame)
{
    x11::Connection* connection = x11::Connection::processWide();
    if (window == nullptr || connection == nullptr)
        return false;
    const std::optional<x11::FrameExtents> answer = x11::requestFrameExtents(*connection, windowIdOf(window));
    if (!answer)
        return false;
    if (frame != nullptr)
        *frame = RECT{answer->left, answer->top, answer->right, answer->bottom};
    return true;
}

} // namespace windowing
