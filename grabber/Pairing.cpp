#include "Pairing.h"

#include "forms/Form.h"
#include "forms/PictureBox.h"
#include "forms/Runtime.h"
#include "forms/Trace.h"
#include "windowing/WindowSystem.h"

#include <chrono>
#include <string>

// The window system's calls on the player's window and on the grabber's own.
using windowing::BringWindowToTop;
using windowing::GetScreenRect;
using windowing::IsWindowVisible;

namespace {

// How long the manager has to carry out each request. One that does as asked answers within
// milliseconds; the deadline is reached only where the manager places windows itself.
constexpr std::chrono::milliseconds kAnswerWait{1000};

std::optional<ScreenArea> areaOf(HWND window)
{
    RECT rect;
    if (window == nullptr || !GetScreenRect(window, &rect))
        return std::nullopt;
    return ScreenArea{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

void trace(const char* subject, const std::string& text)
{
    FormsTrace("pairing", subject, text);
}

// "X,Y WxH", as the trace writes an area.
std::string describe(const ScreenArea& area)
{
    return std::to_string(area.x) + "," + std::to_string(area.y) + " " + std::to_string(area.width) + "x" +
           std::to_string(area.height);
}

} // namespace

Pairing::Pairing(Form& window, PictureBox& viewport, PictureBox& buffer)
    : m_window(window), m_viewport(viewport), m_buffer(buffer)
{
}

void Pairing::placeOverView(HWND player)
{
    const std::optional<ScreenArea> client = areaOf(player);
    if (!client)
        return;
    const int menu = m_window.menuBarHeightPixels();
    // The viewport starts a pixel right of the client area's corner and is a row shorter than it.
    m_askedWidth = client->width;
    m_askedHeight = client->height + 1;
    m_window.placeClientArea(client->x - 1, client->y + menu, m_askedWidth, m_askedHeight - menu);
}

std::optional<Pairing::Reading> Pairing::read(HWND player) const
{
    const std::optional<ScreenArea> client = areaOf(player);
    const std::optional<ScreenArea> viewport = areaOf(m_viewport.hWnd());
    const std::optional<ScreenArea> window = areaOf(m_window.hWnd());
    if (!client || !viewport || !window)
        return std::nullopt;
    const int menu = m_window.menuBarHeightPixels();
    return Reading{{client->x, client->y + menu, client->width, client->height - menu}, *viewport, *window};
}

// Each pass sleeps until the toolkit hears of something, the manager's moves of the main window
// among it, or until the deadline. A window shown anew is only taken by the manager once it is
// viewable; until then the server holds the place the program asked for, which says nothing.
std::optional<Pairing::Reading> Pairing::waitFor(HWND player, Until until) const
{
    const WakeTime deadline = std::chrono::steady_clock::now() + kAnswerWait;
    for (;;) {
        const std::optional<Reading> reading = read(player);
        const bool shown = IsWindowVisible(m_window.hWnd());
        const bool sized =
            reading && reading->window.width == m_askedWidth && reading->window.height == m_askedHeight;
        const bool done = until == Until::Shown ? shown : shown && reading && reading->agrees() && sized;
        if (!reading || done || std::chrono::steady_clock::now() >= deadline)
            return reading;
        DoEventsWaiting(deadline);
    }
}

// The place is asked for as such, not as a move by the difference: the toolkit's idea of where
// its window is may be the manager's tiling, which the window never took.
void Pairing::askMove(const Reading& reading)
{
    const ScreenArea client{reading.view.x - 1, reading.view.y, m_askedWidth,
                            m_askedHeight - m_window.menuBarHeightPixels()};
    trace("asked", "move by " + std::to_string(reading.view.x - reading.viewport.x) + "," +
                       std::to_string(reading.view.y - reading.viewport.y) + " to " + describe(client));
    m_window.placeClientArea(client.x, client.y, client.width, client.height);
}

void Pairing::settle(HWND player)
{
    enum class Request { Move, Float, RaiseThePlayer };
    std::optional<Reading> reading = waitFor(player, Until::Agreed);
    for (const Request request : {Request::Move, Request::Float, Request::RaiseThePlayer}) {
        if (!reading || reading->agrees())
            break;
        const bool sizeKept =
            reading->window.width == m_askedWidth && reading->window.height == m_askedHeight;
        if (request == Request::Float && sizeKept)
            continue;
        traceDifference(*reading);
        if (request == Request::Float) {
            trace("asked", "float");
            m_window.askToFloat();
            reading = waitFor(player, Until::Shown);
            if (!reading)
                break;
        } else if (request == Request::RaiseThePlayer) {
            trace("asked", "raise the player");
            BringWindowToTop(player);
        }
        askMove(*reading);
        reading = waitFor(player, Until::Agreed);
    }
    if (!reading)
        return;
    if (reading->agrees()) {
        trace("agrees", describe(reading->view));
    } else {
        traceDifference(*reading);
        m_readingTheView = true;
        trace("reading the view", describe(reading->view));
    }
    if (reading->viewport.width != reading->view.width || reading->viewport.height != reading->view.height)
        fitBuffersTo(reading->view);
}

void Pairing::traceDifference(const Reading& reading)
{
    trace("differs", "viewport " + describe(reading.viewport) + ", view " + describe(reading.view));
}

void Pairing::fitBuffersTo(const ScreenArea& view)
{
    m_viewport.setWidth(view.width);
    m_viewport.setHeight(view.height);
    m_buffer.setWidth(view.width);
    m_buffer.setHeight(view.height);
}

// A difference found here is traced and met once: the move asked, captures read the view until
// the two agree again.
CaptureSource Pairing::sourceForCapture(HWND player)
{
    const std::optional<Reading> reading = read(player);
    if (!reading)
        return CaptureSource{m_viewport.hWnd(), 0, 0};
    if (reading->agrees()) {
        if (m_readingTheView)
            trace("agrees", describe(reading->view));
        m_readingTheView = false;
        return CaptureSource{m_viewport.hWnd(), 0, 0};
    }
    if (!m_readingTheView) {
        traceDifference(*reading);
        trace("reading the view", describe(reading->view));
        askMove(*reading);
        m_readingTheView = true;
    }
    return CaptureSource{player, 0, m_window.menuBarHeightPixels()};
}
