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
#include <optional>
#include <QRect>
#include <QSize>

class MessageWindow;
class QPainter;

struct ControllerRecord {
public:
    ControllerRecord(MovieRecord& movie, const Rect& movieRect);
    ~ControllerRecord();
    ControllerRecord(const ControllerRecord&) = delete;
    ControllerRecord& operator=(const ControllerRecord&) = delete;

    Rect bounds() const;
    ComponentResult handleEvent(const EventRecord& event);
    ComponentResult doAction(std::int16_t action, void* params);
    void setFilter(MCActionFilterWithRefCon filter, std::intptr_t refCon);
    void setEditingEnabled(bool enabled) { m_editingEnabled = enabled; }
    bool editingEnabled() const { return m_editingEnabled; }

    // The editing commands, on the selection; each does nothing while editing is off. Cut and
    // copy give the selection as a movie of its own, or none when it is empty. Paste puts a
    // movie's segments at the current time, in place of the selection if there is one. Undo
    // takes back the last edit, and a second undo does it again.
    Movie cut();
    Movie copy();
    ComponentResult paste(const media::EditList& pasted);
    ComponentResult clear();
    ComponentResult undo();
    // The selection, in movie time.
    TimeValue selectionStart() const { return m_selectionStart; }
    TimeValue selectionDuration() const { return m_selectionDuration; }
    // Paints movie and bar; for WM_PAINT and for UpdateMovie.
    void paint(QPainter& painter);
    void invalidate() const;
    // Asks for the port's idle messages until the movie is at rest again.
    void keepIdling();

    MovieRecord& movie() { return m_movie; }

private:
    MessageWindow* window() const;
    QRect movieArea() const;
    media::ControllerBar bar() const;
    media::BarState barState();
    void paintPicture(QPainter& painter);
    // Tells the window which part of it the picture and the bar cover.
    void coverWindow() const;
    bool onIdle();
    bool onButtonDown(QPoint point, WPARAM keys);
    bool onMouseMove(QPoint point);
    bool onButtonUp(QPoint point);
    bool onKey(WPARAM key);
    void togglePlay();
    void changeVolume(double delta);
    void growTo(QPoint point);
    void resizeMovie(QSize size);
    void tellFilter(std::int16_t action, void* params);
    // Where a selection's edge given as this time (value / scale seconds) lies in movie time;
    // false for a time without a scale or beyond any movie.
    bool selectionEdge(std::int64_t value, std::int64_t scale, TimeValue& time) const;
    // Takes the selection from m_selectionBegin and m_selectionLength.
    bool selectExactly();
    void setSelection(TimeValue start, TimeValue duration);
    // Makes an edit: the movie holds these edits afterwards and is at this time, with an empty
    // selection there; the state before can be undone.
    void edit(media::EditList edits, TimeValue at);
    // The movie's box may have changed with its edits: the controller takes the new box and
    // tells its filter, as the grow box does.
    void followMovieBox();

    struct EditState {
        media::EditList edits;
        TimeValue time = 0;
        TimeValue selectionStart = 0;
        TimeValue selectionDuration = 0;
    };
    EditState currentEditState() const;
    void restore(EditState state);

    // Where a shift-drag on the track puts the selection's end.
    void selectTo(QPoint point);

    enum class Drag { None, Track, Volume, Grow, Select };

    MovieRecord& m_movie;
    QRect m_movieRect; // where the picture is drawn, in the window's client coordinates
    QSize m_naturalSize; // the movie's box when the controller last took it
    MCActionFilterWithRefCon m_filter = nullptr;
    std::intptr_t m_refCon = 0;
    bool m_keysEnabled = false;
    bool m_editingEnabled = false;
    std::int32_t m_flags = 0;
    Rect m_growLimit{0, 0, 32767, 32767};
    TimeValue m_selectionStart = 0;
    TimeValue m_selectionDuration = 0;
    // The selection as the caller last gave it, in the caller's time scales: its end is the sum
    // of the two, which no single scale need hold.
    TimeRecord m_selectionBegin{0, 1, nullptr};
    TimeRecord m_selectionLength{0, 1, nullptr};
    std::optional<EditState> m_undo; // the state the last edit or undo left behind
    TimeValue m_selectionAnchor = 0; // the end of the selection a shift-drag does not move
    bool m_muted = false;
    Drag m_drag = Drag::None;
    QPoint m_dragOrigin;
    QSize m_growOrigin;
    int m_lastThumbX = -1;       // as the bar was last painted
    bool m_lastPlaying = false;
    // The desktop's scale, which the bar's sizes follow.
    double m_scale = 1.0;
};
