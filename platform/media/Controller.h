#pragma once
// The standard movie controller: the movie at the top left of its box, the bar under it.
//
// It paints into its movie's port window on WM_PAINT, moves playback on the association's idle
// messages, and follows clicks, drags and (when keyboard control is on) keys. Whenever its size
// changes (the grow box) it tells its action filter with action 26 before the event that
// changed it returns.

#include "ControllerBar.h"
#include "Movie.h"
#include "MovieToolbox.h"

#include <QPoint>
#include <QRect>
#include <QSize>

class MessageWindow;
class QPainter;

struct ControllerRecord {
public:
    ControllerRecord(MovieRecord& movie, const Rect& movieRect);

    Rect bounds() const;
    ComponentResult handleEvent(const EventRecord& event);
    ComponentResult doAction(std::int16_t action, void* params);
    void setFilter(MCActionFilterWithRefCon filter, std::intptr_t refCon);
    void setEditingEnabled(bool enabled) { m_editingEnabled = enabled; }
    // Paints movie and bar; for WM_PAINT and for UpdateMovie.
    void paint(QPainter& painter);
    void invalidate() const;

    MovieRecord& movie() { return m_movie; }

private:
    MessageWindow* window() const;
    QRect movieArea() const;
    media::ControllerBar bar() const;
    media::BarState barState();
    bool onIdle();
    bool onButtonDown(QPoint point);
    bool onMouseMove(QPoint point);
    bool onButtonUp(QPoint point);
    bool onKey(WPARAM key);
    void togglePlay();
    void changeVolume(double delta);
    void growTo(QPoint point);
    void resizeMovie(QSize size);
    void tellFilter(std::int16_t action, void* params);

    enum class Drag { None, Track, Volume, Grow };

    MovieRecord& m_movie;
    QRect m_movieRect; // where the picture is drawn, in the window's client coordinates
    MCActionFilterWithRefCon m_filter = nullptr;
    std::intptr_t m_refCon = 0;
    bool m_keysEnabled = false;
    bool m_editingEnabled = false;
    std::int32_t m_flags = 0;
    Rect m_growLimit{0, 0, 32767, 32767};
    TimeRecord m_selectionStart;
    TimeRecord m_selectionDuration;
    bool m_muted = false;
    Drag m_drag = Drag::None;
    QPoint m_dragOrigin;
    QSize m_growOrigin;
    int m_lastThumbX = -1;
    // The desktop's scale, which the bar's sizes follow.
    double m_scale = 1.0;
};
