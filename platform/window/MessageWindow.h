#pragma once
// A Qt widget that behaves like a window of a message-based window system.
//
// Every Qt event the player cares about becomes a numbered message (WindowTypes.h) and goes
// through the virtual windowProc(), which a subclass overrides and ends by calling
// defaultWindowProc() for the built-in handling. The window may keep an edge around its client
// area (the view's sunken edge); message coordinates and sizes are always client-relative.
//
// Threading: GUI thread only. Ownership: the usual Qt parent ownership; destroyWindow() sends
// WM_DESTROY while the subclass is still alive and then deletes the widget.

#include "WindowTypes.h"

#include <QRegion>
#include <QWidget>

class MessageWindow : public QWidget {
public:
    explicit MessageWindow(QWidget* parent = nullptr);
    ~MessageWindow() override;

    HWND handle() const { return reinterpret_cast<HWND>(const_cast<MessageWindow*>(this)); }
    // The live window behind a handle, or nullptr when the handle is none or the window is gone.
    static MessageWindow* fromHandle(HWND window);

    // Sends WM_CREATE; returns its result (-1 means the window refused to be created).
    LRESULT create();
    // Sends WM_DESTROY, then deletes the window. The handle is dead afterwards.
    void destroyWindow();

    // Width of the sunken edge drawn around the client area, in pixels (0 = none).
    void setClientEdge(int edgePixels);
    int clientEdge() const { return m_edgePixels; }
    QSize clientSize() const;
    QPoint clientOrigin() const { return {m_edgePixels, m_edgePixels}; }
    // Makes the client area exactly this size; the window gets WM_SIZE before this returns.
    void setClientSize(QSize clientPixels, bool repaint);

    // True while the window handles its paint event (WM_ERASEBKGND and WM_PAINT).
    bool painting() const { return m_painting; }
    // The part of the client area that WM_PAINT covers wholly (a movie's picture and its bar).
    // The built-in WM_ERASEBKGND leaves it alone rather than fill what is painted over at once.
    void setOpaqueArea(const QRegion& clientArea) { m_opaqueArea = clientArea; }

    // Routes a message through windowProc() as the current message.
    LRESULT sendMessage(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    virtual LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT defaultWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    LPARAM clientPoint(const QPointF& widgetPosition) const;
    void paintEdge();

    int m_edgePixels = 0;
    bool m_painting = false;
    QRegion m_opaqueArea; // client coordinates
    QSize m_lastReportedSize{-1, -1};
};

// The time of the message being handled, in milliseconds since the program started.
std::uint32_t GetMessageTime();
// The cursor position when the message being handled was made: x in the low 16 bits, y in the
// high 16 bits, screen coordinates.
std::uint32_t GetMessagePos();
// Milliseconds since the program started, the clock of GetMessageTime().
std::uint32_t messageClockMs();
