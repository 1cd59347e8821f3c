/*
 * Turns Qt widget events into window messages in the Win32 style. The handlers for mouse, wheel,
 * key, timer, focus, resize and paint events pack their event into wParam and lParam and pass it
 * to sendMessage, which records it as the current message and calls the virtual windowProc; what a
 * subclass does not handle goes to defaultWindowProc. GetMessageTime and GetMessagePos read that
 * record, so they describe a message only while it is being handled. The record, the cursor
 * position and the set of live windows are shared by all windows without a lock.
 */
#include "MessageWindow.h"

#include "KeyCodes.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>

namespace {

QSet<const MessageWindow*>& liveWindows()
{
    static QSet<const MessageWindow*> windows;
    return windows;
}

QElapsedTimer& programClock()
{
    // The clock starts at the first call, so message times count from then and not from the start
    // of the system.
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

// The message being handled; messages nest (a size change inside a click), so each dispatch
// saves and restores the one it interrupts.
MSG g_currentMessage;

// Where the cursor was at the last input event. Asking the X server for every message (hundreds
// of idle messages a second) would cost a round trip each; input events carry the position.
QPoint g_lastCursor;
bool g_cursorKnown = false;

// Asks for the cursor once at most; after that the answer is as old as the last mouse or wheel
// event.
QPoint cursorPosition()
{
    if (!g_cursorKnown) {
        g_lastCursor = QCursor::pos();
        g_cursorKnown = true;
    }
    return g_lastCursor;
}

void noteCursor(const QPointF& globalPosition)
{
    g_lastCursor = globalPosition.toPoint();
    g_cursorKnown = true;
}

WPARAM mouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    WPARAM state = 0;
    if (buttons & Qt::LeftButton)
        state |= MK_LBUTTON;
    if (modifiers & Qt::ShiftModifier)
        state |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        state |= MK_CONTROL;
    return state;
}

} // namespace

// The cast keeps the low 32 bits, so the time wraps to 0 after about 49.7 days; compare times by
// unsigned subtraction.
std::uint32_t messageClockMs() { return static_cast<std::uint32_t>(programClock().elapsed()); }

std::uint32_t GetMessageTime() { return g_currentMessage.time; }

std::uint32_t GetMessagePos()
{
    // x goes in the low 16 bits and y in the high 16, so a reader must sign-extend each half: (-5,
    // 10) becomes 0x000AFFFB.
    return static_cast<std::uint32_t>(MAKELPARAM(g_currentMessage.pt.x, g_currentMessage.pt.y));
}

MessageWindow::MessageWindow(QWidget* parent) : QWidget(parent)
{
    liveWindows().insert(this);
    // Qt then clears nothing before a paint, so the background is filled only by the handling of
    // WM_ERASEBKGND.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
}

MessageWindow::~MessageWindow() { liveWindows().remove(this); }

MessageWindow* MessageWindow::fromHandle(HWND window)
{
    auto* candidate = reinterpret_cast<MessageWindow*>(window);
    // The pointer is only compared until the set confirms it, so a handle to a window already
    // destroyed gives null without being dereferenced.
    return liveWindows().contains(candidate) ? candidate : nullptr;
}

// Separate from the constructor, where a virtual call would not yet reach a subclass's windowProc.
LRESULT MessageWindow::create() { return sendMessage(WM_CREATE, 0, 0); }

// The window must have been made with new, and the caller must not touch it afterwards. WM_DESTROY
// goes out first, while the subclass is still whole.
void MessageWindow::destroyWindow()
{
    sendMessage(WM_DESTROY, 0, 0);
    delete this;
}

void MessageWindow::setClientEdge(int edgePixels)
{
    m_edgePixels = edgePixels;
    update();
}

QSize MessageWindow::clientSize() const
{
    // The edge takes its width from both sides: 100 pixels with an edge of 2 leave 96. A window
    // smaller than its edges has a client size of 0, never a negative one.
    return {std::max(0, width() - 2 * m_edgePixels), std::max(0, height() - 2 * m_edgePixels)};
}

void MessageWindow::setClientSize(QSize clientPixels, bool repaint)
{
    const QSize outer(clientPixels.width() + 2 * m_edgePixels, clientPixels.height() + 2 * m_edgePixels);
    if (outer != size())
        resize(outer);
    // Qt defers the resize event of a hidden widget until it is shown; the size message must
    // arrive now, before the caller goes on, so it is sent here when Qt did not send it.
    if (clientSize() != m_lastReportedSize) {
        // Recorded before sending, so that neither a nested call with the same size nor Qt's
        // deferred resize event reports it again.
        m_lastReportedSize = clientSize();
        sendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(m_lastReportedSize.width(), m_lastReportedSize.height()));
    }
    if (repaint)
        update();
}

LRESULT MessageWindow::sendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The copy lives on the stack, so nested messages unwind in order and the outer handler finds
    // its own time and position again.
    const MSG interrupted = g_currentMessage;
    const QPoint cursor = cursorPosition();
    g_currentMessage = MSG{handle(), message, wParam, lParam, messageClockMs(), POINT{cursor.x(), cursor.y()}};
    const LRESULT result = windowProc(message, wParam, lParam);
    g_currentMessage = interrupted;
    return result;
}

LRESULT MessageWindow::windowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return defaultWindowProc(message, wParam, lParam);
}

LRESULT MessageWindow::defaultWindowProc(UINT message, WPARAM, LPARAM)
{
    if (message == WM_ERASEBKGND) {
        QPainter painter(this);
        // The opaque area is kept in client coordinates, hence the shift by the client origin; the
        // erase leaves those pixels alone.
        const QRegion erased = QRegion(QRect(clientOrigin(), clientSize())) - m_opaqueArea.translated(clientOrigin());
        for (const QRect& part : erased)
            painter.fillRect(part, palette().window());
        return 1;
    }
    return 0;
}

void MessageWindow::paintEdge()
{
    if (m_edgePixels <= 0)
        return;
    QPainter painter(this);
    // A classic sunken client edge: two one-pixel lines, dark outside, darker inside on top/left.
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor darkShadow = palette().color(QPalette::Shadow);
    const QColor light = palette().color(QPalette::Light);
    const QColor midlight = palette().color(QPalette::Midlight);
    // QRect::bottomRight() is the last pixel inside, so the outer lines lie on the rectangle itself.
    const QRect outer = rect();
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    painter.setPen(shadow);
    painter.drawLine(outer.topLeft(), outer.topRight());
    painter.drawLine(outer.topLeft(), outer.bottomLeft());
    // Drawn after the dark lines, so the shared corners at bottom left and top right end up light.
    painter.setPen(light);
    painter.drawLine(outer.bottomLeft(), outer.bottomRight());
    painter.drawLine(outer.topRight(), outer.bottomRight());
    painter.setPen(darkShadow);
    painter.drawLine(inner.topLeft(), inner.topRight());
    painter.drawLine(inner.topLeft(), inner.bottomLeft());
    painter.setPen(midlight);
    painter.drawLine(inner.bottomLeft(), inner.bottomRight());
    painter.drawLine(inner.topRight(), inner.bottomRight());
}

void MessageWindow::paintEvent(QPaintEvent* event)
{
    // A repaint of the client alone (a movie's new frame) leaves the edge as it is.
    if (!QRect(clientOrigin(), clientSize()).contains(event->region().boundingRect()))
        paintEdge();
    m_painting = true;
    // Erasing comes first so that the paint lands on top of the background. Both are sent from
    // inside the paint event because Qt allows a QPainter on a widget only there.
    sendMessage(WM_ERASEBKGND, 0, 0);
    sendMessage(WM_PAINT, 0, 0);
    m_painting = false;
}

void MessageWindow::resizeEvent(QResizeEvent*)
{
    // setClientSize may have reported this size already.
    if (clientSize() == m_lastReportedSize)
        return;
    m_lastReportedSize = clientSize();
    sendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(m_lastReportedSize.width(), m_lastReportedSize.height()));
}

LPARAM MessageWindow::clientPoint(const QPointF& widgetPosition) const
{
    // With an edge of 2, widget point (10, 10) is client point (8, 8); points on the top or left
    // edge come out negative.
    const QPoint client = widgetPosition.toPoint() - clientOrigin();
    return MAKELPARAM(client.x(), client.y());
}

void MessageWindow::mousePressEvent(QMouseEvent* event)
{
    // Must precede sendMessage, which stamps the message with the noted position. Other buttons
    // update the position too, though they send nothing.
    noteCursor(event->globalPosition());
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    sendMessage(WM_LBUTTONDOWN, mouseKeyState(event->buttons(), event->modifiers()), clientPoint(event->position()));
}

void MessageWindow::mouseReleaseEvent(QMouseEvent* event)
{
    noteCursor(event->globalPosition());
    if (event->button() != Qt::LeftButton)
        return;
    sendMessage(WM_LBUTTONUP, mouseKeyState(event->buttons(), event->modifiers()), clientPoint(event->position()));
}

void MessageWindow::mouseMoveEvent(QMouseEvent* event)
{
    noteCursor(event->globalPosition());
    sendMessage(WM_MOUSEMOVE, mouseKeyState(event->buttons(), event->modifiers()), clientPoint(event->position()));
}

void MessageWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    noteCursor(event->globalPosition());
    if (event->button() != Qt::LeftButton)
        return;
    // Qt delivers the second press of a double click here instead of as a press event.
    sendMessage(WM_LBUTTONDBLCLK, mouseKeyState(event->buttons(), event->modifiers()),
                clientPoint(event->position()));
}

void MessageWindow::wheelEvent(QWheelEvent* event)
{
    noteCursor(event->globalPosition());
    const auto delta = static_cast<std::int16_t>(event->angleDelta().y());
    // Going through 16 unsigned bits stops a negative delta from spreading its sign over the
    // higher bits: -120 becomes 0xFF88 in the high word, with the key state below it.
    const WPARAM wParam = (static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16) |
                          mouseKeyState(event->buttons(), event->modifiers());
    const QPoint global = event->globalPosition().toPoint();
    // Unlike the other mouse messages, this one carries screen coordinates.
    sendMessage(WM_MOUSEWHEEL, wParam, MAKELPARAM(global.x(), global.y()));
}

void MessageWindow::keyPressEvent(QKeyEvent* event)
{
    const WPARAM key = virtualKeyFor(*event);
    if (key == 0) {
        // The base class ignores the event, so Qt can offer the key to the parent widget.
        QWidget::keyPressEvent(event);
        return;
    }
    // Bit 30 says the key was already down, which lets a handler tell a held key from a fresh
    // press.
    sendMessage(WM_KEYDOWN, key, event->isAutoRepeat() ? (LPARAM{1} << 30) : 0);
}

void MessageWindow::keyReleaseEvent(QKeyEvent* event)
{
    const WPARAM key = virtualKeyFor(*event);
    if (key == 0) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    sendMessage(WM_KEYUP, key, 0);
}

// wParam is the id that Qt's startTimer returned.
void MessageWindow::timerEvent(QTimerEvent* event) { sendMessage(WM_TIMER, static_cast<WPARAM>(event->timerId()), 0); }

void MessageWindow::focusInEvent(QFocusEvent*) { sendMessage(WM_SETFOCUS, 0, 0); }

void MessageWindow::focusOutEvent(QFocusEvent*) { sendMessage(WM_KILLFOCUS, 0, 0); }
