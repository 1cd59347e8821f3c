#include "Controller.h"

#include "window/MessageWindow.h"

#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double kVolumeStep = 1.0 / 8;
constexpr int kMinimumMovieSide = 16;
// A movie without a picture gets the bar as wide as an empty document's view.
constexpr int kNoPictureWidth = 320;
// What a window manager's frame and caption take when the window has not been framed yet.
constexpr QSize kUnframedAllowance{8, 32};

// QRect takes a width and height, and its right() and bottom() lie one pixel inside the edge. The
// code below therefore adds width() or height() to get a Rect's exclusive edges.
QRect toQRect(const Rect& rect) { return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top}; }

QPoint pointOf(LPARAM lParam) { return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// The room the desktop leaves for the movie and its bar inside the window that holds them: the
// screen's work area less the top-level window's frame, and what lies around the view inside it
// (menu bar above, edges on the other sides as wide as the one on the left, the view's own edge).
QSize roomOnDesktop(const MessageWindow* view)
{
    // With no window yet the primary screen is used. With no screen at all the size returned is
    // invalid, which fittedMovieSize() takes as no limit.
    const QScreen* screen = view && view->screen() ? view->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    QSize room = screen->availableGeometry().size();
    if (view) {
        const QWidget* top = view->window();
        const QPoint at = view->mapTo(top, QPoint(0, 0));
        const QPoint edge = view->clientOrigin();
        // The view's left offset stands for the right and bottom edges too. A view at (4, 30) with
        // an edge of (2, 2) takes 12 from the width and 38 from the height.
        room -= QSize(2 * at.x() + 2 * edge.x(), at.y() + at.x() + 2 * edge.y());
        const QSize frame = top->frameGeometry().size() - top->geometry().size();
        // Before the window is framed both geometries agree and the difference is zero, so the
        // allowance stands in.
        room -= frame.isEmpty() ? kUnframedAllowance : frame;
    }
    return room;
}

// A movie larger than the room opens smaller, with its proportions, so that the bar stays on
// the screen; the grow box can still make it larger up to the desktop's size.
QSize fittedMovieSize(QSize movie, QSize room, int barHeight)
{
    const int roomHeight = room.height() - barHeight;
    // A movie without a picture, one that already fits, or a room too small to be useful leaves
    // the size alone.
    if (movie.isEmpty() || room.width() < kMinimumMovieSide || roomHeight < kMinimumMovieSide ||
        (movie.width() <= room.width() && movie.height() <= roomHeight))
        return movie;
    // The tighter direction decides: 1600x1200 in a room of 800x900 above the bar gives 0.5 and
    // 0.75, so the movie opens at 800x600. Rounding down keeps it inside the room, and the floor
    // of 1 keeps a very long, thin movie from losing a side.
    const double scale = std::min(static_cast<double>(room.width()) / movie.width(),
                                  static_cast<double>(roomHeight) / movie.height());
    return QSize(std::max(1, static_cast<int>(std::floor(movie.width() * scale))),
                 std::max(1, static_cast<int>(std::floor(movie.height() * scale))));
}

// The desktop's scale, from the resolution it gives its fonts: the programs draw in the screen's
// own pixels, so the bar grows by it; never below the designed size.
double desktopScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    constexpr double kDesignedDotsPerInch = 96.0;
    // 144 dots per inch gives 1.5. Without a screen the bar keeps its designed size.
    return screen ? std::clamp(screen->logicalDotsPerInchY() / kDesignedDotsPerInch, 1.0, 4.0) : 1.0;
}

} // namespace

ControllerRecord::ControllerRecord(MovieRecord& movie, const Rect& movieRect)
    : m_movie(movie), m_movieRect(toQRect(movieRect)), m_scale(desktopScale())
{
    m_naturalSize = m_movieRect.size();
    m_movieRect.setSize(fittedMovieSize(m_movieRect.size(), roomOnDesktop(window()),
                                        media::ControllerBar::heightAt(m_scale)));
    coverWindow();
}

ControllerRecord::~ControllerRecord()
{
    if (MessageWindow* target = window())
        target->setOpaqueArea(QRegion());
}

void ControllerRecord::coverWindow() const
{
    if (MessageWindow* target = window())
        target->setOpaqueArea(QRegion(m_movieRect) + bar().area());
}

// Null while the movie has no port or its window is not known, so callers check before they draw.
MessageWindow* ControllerRecord::window() const
{
    return m_movie.port ? MessageWindow::fromHandle(m_movie.port->window) : nullptr;
}

QRect ControllerRecord::movieArea() const { return m_movieRect; }

// The bar is built anew for each use, so it follows each change of m_movieRect. A narrow movie
// gets a bar wider than its picture, as the bar's parts need a minimum width.
media::ControllerBar ControllerRecord::bar() const
{
    const int width = m_movieRect.width() > 0
                          ? std::max(m_movieRect.width(), media::ControllerBar::minimumWidthAt(m_scale))
                          : static_cast<int>(std::lround(kNoPictureWidth * m_scale));
    return media::ControllerBar(QRect(m_movieRect.left(), m_movieRect.top() + m_movieRect.height(), width,
                                      media::ControllerBar::heightAt(m_scale)),
                                m_scale);
}

// The right edge comes from the bar, which may reach beyond the picture.
Rect ControllerRecord::bounds() const
{
    const QRect area = bar().area();
    return Rect{static_cast<std::int16_t>(m_movieRect.top()), static_cast<std::int16_t>(m_movieRect.left()),
                static_cast<std::int16_t>(area.top() + area.height()),
                static_cast<std::int16_t>(area.left() + area.width())};
}

media::BarState ControllerRecord::barState()
{
    media::Playback& playback = *m_movie.playback;
    media::BarState state;
    state.playing = playback.playing();
    state.muted = m_muted;
    state.volume = playback.volume();
    const double duration = playback.durationSeconds();
    state.position = duration > 0 ? playback.currentSeconds() / duration : 0;
    // The selection is counted in the movie's ticks and so is divided by the duration in ticks,
    // while the position above is a ratio of seconds. Each stays 0 for an empty movie, which
    // avoids dividing by zero.
    if (m_movie.duration > 0) {
        state.selectionStart = static_cast<double>(m_selectionStart) / m_movie.duration;
        state.selectionEnd = static_cast<double>(m_selectionStart + m_selectionDuration) / m_movie.duration;
    }
    return state;
}

void ControllerRecord::paint(QPainter& painter)
{
    coverWindow();
    // Only the parts the paint is for are drawn: while a movie plays, a new frame repaints the
    // picture alone, and the bar only when its thumb moves.
    const QPaintEngine* engine = painter.paintEngine();
    const QRegion dirty = engine ? engine->systemClip() : QRegion();
    const QTransform toDevice = painter.deviceTransform();
    const auto needed = [&](QRect area) { return dirty.isEmpty() || dirty.intersects(toDevice.mapRect(area)); };
    if (needed(m_movieRect))
        paintPicture(painter);
    const media::ControllerBar controllerBar = bar();
    if (needed(controllerBar.area())) {
        const media::BarState state = barState();
        controllerBar.paint(painter, state);
        m_lastThumbX = controllerBar.thumbCentre(state.position);
        m_lastPlaying = state.playing;
    }
}

void ControllerRecord::paintPicture(QPainter& painter)
{
    // A paint into the window's own backing image at its pixels (the usual case) gets the frame
    // converted straight into it; otherwise the picture is drawn.
    QPaintEngine* engine = painter.paintEngine();
    if (engine && engine->type() == QPaintEngine::Raster && painter.deviceTransform().type() <= QTransform::TxTranslate) {
        auto* image = dynamic_cast<QImage*>(engine->paintDevice());
        if (image && image->devicePixelRatio() == 1.0 &&
            m_movie.playback->drawInto(*image, painter.deviceTransform().map(m_movieRect.topLeft()), m_movieRect.size()))
            return;
    }
    const QImage& picture = m_movie.playback->picture(m_movieRect.size());
    if (!picture.isNull()) {
        if (picture.size() == m_movieRect.size())
            painter.drawImage(m_movieRect.topLeft(), picture); // natural size: pixel for pixel
        else
            painter.drawImage(m_movieRect, picture);
    } else if (!m_movieRect.isEmpty()) {
        painter.fillRect(m_movieRect, Qt::black);
    }
}

void ControllerRecord::invalidate() const
{
    // Rectangles here are in client coordinates and the widget's begin at its outer edge, so each
    // update is shifted by clientOrigin().
    if (MessageWindow* target = window())
        target->update(QRect(bar().area().united(m_movieRect)).translated(target->clientOrigin()));
}

ComponentResult ControllerRecord::handleEvent(const EventRecord& event)
{
    MessageWindow* target = window();
    // 0 tells the caller that the event was not used, as for messages meant for another window.
    if (!target || event.window != target->handle())
        return 0;
    switch (event.message) {
    case WM_PAINT: {
        QPainter painter(target);
        painter.translate(target->clientOrigin());
        paint(painter);
        return 1;
    }
    case WM_TIMER:
        // Other timers of the same window pass through unused; an idle id of 0 means that no idle
        // timer runs.
        return m_movie.port->idleTimerId != 0 && static_cast<int>(event.wParam) == m_movie.port->idleTimerId &&
               onIdle();
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // The timer may have been stopped at rest, so it is started again before the press acts.
        // Mouse moves need no such call, since onIdle() keeps the timer while a drag lasts.
        keepIdling();
        return onButtonDown(pointOf(event.lParam), event.wParam);
    case WM_MOUSEMOVE:
        return onMouseMove(pointOf(event.lParam));
    case WM_LBUTTONUP:
        return onButtonUp(pointOf(event.lParam));
    case WM_KEYDOWN:
        if (!m_keysEnabled)
            return 0;
        keepIdling();
        return onKey(event.wParam);
    default:
        return 0;
    }
}

void ControllerRecord::keepIdling()
{
    if (m_movie.port)
        StartPortIdling(*m_movie.port);
}

bool ControllerRecord::onIdle()
{
    media::Playback& playback = *m_movie.playback;
    const bool pictureChanged = playback.idle();
    // At rest (paused, every asked-for frame shown, no drag) the movie needs no more idle
    // messages until a person or a call moves it again.
    if (!playback.needsIdle() && m_drag == Drag::None && m_movie.port)
        StopPortIdling(*m_movie.port);
    MessageWindow* target = window();
    if (!target)
        return true;
    if (pictureChanged)
        target->update(m_movieRect.translated(target->clientOrigin()));
    const media::ControllerBar controllerBar = bar();
    // While playing, the thumb follows the frames shown: moved between them by the clock alone,
    // it would repaint the bar at every idle message.
    const media::BarState state = barState();
    const bool thumbMoved = controllerBar.thumbCentre(state.position) != m_lastThumbX;
    if ((thumbMoved && (pictureChanged || !state.playing)) || state.playing != m_lastPlaying)
        target->update(controllerBar.area().translated(target->clientOrigin()));
    return true;
}

bool ControllerRecord::onButtonDown(QPoint point, WPARAM keys)
{
    media::Playback& playback = *m_movie.playback;
    const media::ControllerBar controllerBar = bar();
    switch (controllerBar.hit(point)) {
    case media::BarPart::Speaker:
        m_muted = !m_muted;
        // Turning the sound back on gives at least one step, 1/8, so it is audible even where the
        // volume reads 0.
        playback.setVolume(m_muted ? 0.0 : std::max(playback.volume(), kVolumeStep));
        break;
    case media::BarPart::Volume:
        m_drag = Drag::Volume;
        // Taking hold of the slider ends muting, as the volume keys do in changeVolume().
        m_muted = false;
        playback.setVolume(controllerBar.volumeAt(point.x()));
        break;
    case media::BarPart::Play:
        togglePlay();
        break;
    case media::BarPart::Track:
        if (m_editingEnabled && (keys & MK_SHIFT)) {
            // A shift-click selects from the current time to the click; dragging moves that end.
            m_drag = Drag::Select;
            // The anchor stays fixed through the drag, while selectTo() moves the other end to
            // either side of it.
            m_selectionAnchor = m_movie.currentTime();
            selectTo(point);
            break;
        }
        m_drag = Drag::Track;
        // The last argument is false while the thumb is held; onButtonUp() seeks once more with
        // true for the exact frame.
        playback.seekSeconds(controllerBar.positionAt(point.x()) * playback.durationSeconds(), false);
        break;
    case media::BarPart::StepBack:
        playback.stepFrames(-1);
        break;
    case media::BarPart::StepForward:
        playback.stepFrames(1);
        break;
    case media::BarPart::Grow:
        m_drag = Drag::Grow;
        // Where the drag began and the size then are both kept, so that each move is measured from
        // the start and rounding does not build up.
        m_dragOrigin = point;
        m_growOrigin = m_movieRect.size();
        break;
    case media::BarPart::None:
        // A press outside both bar and picture is left unused for the window.
        if (!m_movieRect.contains(point))
            return false;
        togglePlay(); // a click on the picture plays or pauses, as on the play button
        break;
    }
    invalidate();
    return true;
}

bool ControllerRecord::onMouseMove(QPoint point)
{
    media::Playback& playback = *m_movie.playback;
    switch (m_drag) {
    case Drag::None:
        return false;
    case Drag::Track:
        playback.seekSeconds(bar().positionAt(point.x()) * playback.durationSeconds(), false);
        break;
    case Drag::Volume:
        playback.setVolume(bar().volumeAt(point.x()));
        break;
    case Drag::Grow:
        growTo(point);
        break;
    case Drag::Select:
        selectTo(point);
        break;
    }
    invalidate();
    return true;
}

void ControllerRecord::selectTo(QPoint point)
{
    const auto time = static_cast<TimeValue>(std::lround(bar().positionAt(point.x()) * m_movie.duration));
    // The click may fall before the anchor: with the anchor at 600 and the click at 200, the
    // selection starts at 200 and lasts 400.
    setSelection(std::min(time, m_selectionAnchor), std::abs(time - m_selectionAnchor));
}

bool ControllerRecord::onButtonUp(QPoint point)
{
    if (m_drag == Drag::None)
        return false;
    media::Playback& playback = *m_movie.playback;
    if (m_drag == Drag::Track) // the frame of the time where the thumb was let go, exactly
        playback.seekSeconds(bar().positionAt(point.x()) * playback.durationSeconds(), true);
    else
        onMouseMove(point);
    m_drag = Drag::None;
    invalidate();
    return true;
}

bool ControllerRecord::onKey(WPARAM key)
{
    media::Playback& playback = *m_movie.playback;
    switch (key) {
    case VK_SPACE:
        togglePlay();
        break;
    case VK_LEFT:
        playback.stepFrames(-1);
        break;
    case VK_RIGHT:
        playback.stepFrames(1);
        break;
    case VK_UP:
        changeVolume(kVolumeStep);
        break;
    case VK_DOWN:
        changeVolume(-kVolumeStep);
        break;
    default:
        return false;
    }
    invalidate();
    return true;
}

void ControllerRecord::togglePlay()
{
    media::Playback& playback = *m_movie.playback;
    if (playback.playing())
        playback.pause();
    else
        playback.play();
}

void ControllerRecord::changeVolume(double delta)
{
    m_muted = false;
    m_movie.playback->setVolume(m_movie.playback->volume() + delta);
}

void ControllerRecord::growTo(QPoint point)
{
    // A movie without a picture cannot be grown, and the divisions below need both sides above
    // zero.
    if (m_growOrigin.isEmpty())
        return;
    // The picture keeps its proportions: the drag's larger relative change wins.
    const QPoint moved = point - m_dragOrigin;
    const double scaleX = static_cast<double>(m_growOrigin.width() + moved.x()) / m_growOrigin.width();
    const double scaleY = static_cast<double>(m_growOrigin.height() + moved.y()) / m_growOrigin.height();
    // A 320x240 picture dragged by (32, 48) gives 1.1 and 1.2; 1.2 wins and the size becomes
    // 384x288.
    double scale = std::max(scaleX, scaleY);
    // The shorter side may not go below 16 pixels: for 320x240 the smallest scale is 16 / 240,
    // which gives 21x16.
    const double smallest = static_cast<double>(kMinimumMovieSide) / std::min(m_growOrigin.width(), m_growOrigin.height());
    // The limit covers the whole controller, so the picture's offset, and in height the bar as
    // well, are taken off first.
    const int limitWidth = m_growLimit.right - m_growLimit.left - m_movieRect.left();
    const int limitHeight = m_growLimit.bottom - m_growLimit.top - m_movieRect.top() - media::ControllerBar::heightAt(m_scale);
    const double largest = std::min(static_cast<double>(limitWidth) / m_growOrigin.width(),
                                    static_cast<double>(limitHeight) / m_growOrigin.height());
    // Limits that leave little room can put largest below smallest, and std::clamp needs its
    // bounds in order; the minimum size then wins.
    scale = std::clamp(scale, smallest, std::max(smallest, largest));
    resizeMovie(QSize(static_cast<int>(std::lround(m_growOrigin.width() * scale)),
                      static_cast<int>(std::lround(m_growOrigin.height() * scale))));
}

void ControllerRecord::resizeMovie(QSize size)
{
    if (size == m_movieRect.size())
        return;
    m_movieRect.setSize(size);
    coverWindow();
    tellFilter(mcActionControllerSizeChanged, nullptr);
}

void ControllerRecord::tellFilter(std::int16_t action, void* params)
{
    if (m_filter)
        m_filter(this, action, params, m_refCon);
}

void ControllerRecord::setFilter(MCActionFilterWithRefCon filter, std::intptr_t refCon)
{
    m_filter = filter;
    m_refCon = refCon;
}

ComponentResult ControllerRecord::doAction(std::int16_t action, void* params)
{
    switch (action) {
    case mcActionSetGrowBoxBounds:
        if (!params)
            return paramErr;
        m_growLimit = *static_cast<const Rect*>(params);
        return noErr;
    case mcActionSetSelectionBegin:
    case mcActionSetSelectionDuration: {
        if (!params || static_cast<const TimeRecord*>(params)->scale <= 0)
            return paramErr;
        const TimeRecord before[] = {m_selectionBegin, m_selectionLength};
        (action == mcActionSetSelectionBegin ? m_selectionBegin : m_selectionLength) =
            *static_cast<const TimeRecord*>(params);
        if (selectExactly())
            return noErr;
        m_selectionBegin = before[0];
        m_selectionLength = before[1];
        return paramErr;
    }
    case mcActionSetKeysEnabled:
        m_keysEnabled = params != nullptr; // the flag travels as the pointer's value
        return noErr;
    case mcActionSetFlags:
        m_flags = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(params));
        return noErr;
    case mcActionGetFlags:
        if (!params)
            return paramErr;
        *static_cast<std::int32_t*>(params) = m_flags;
        return noErr;
    default:
        return paramErr;
    }
}

bool ControllerRecord::selectionEdge(std::int64_t value, std::int64_t scale, TimeValue& time) const
{
    if (scale <= 0)
        return false;
    const std::int64_t below = av_rescale_rnd(value, m_movie.timeScale, scale, AV_ROUND_DOWN);
    const std::int64_t above = av_rescale_rnd(value, m_movie.timeScale, scale, AV_ROUND_UP);
    const auto clamped = [&](std::int64_t ticks) {
        return static_cast<TimeValue>(std::clamp<std::int64_t>(ticks, 0, m_movie.duration));
    };
    if (below == above) {
        time = clamped(below); // a movie time: the edit goes to the frame that starts there or after
        return true;
    }
    // A time between two of the movie's ticks selects the frame shown at that time. A frame's
    // own time was rounded to the nearest tick when it was stamped, so a frame's time given in
    // another scale lies within half a tick of its stamp, on either side, and still selects it.
    const std::int64_t nearest = av_rescale_rnd(value, m_movie.timeScale, scale, AV_ROUND_NEAR_INF);
    time = m_movie.edits.frameStartAtOrBefore(clamped(nearest));
    return true;
}

bool ControllerRecord::selectExactly()
{
    // The end in a scale both times fit: the least common multiple of two 32-bit scales fits
    // 64 bits, and only times of centuries overflow the values.
    const std::int64_t beginScale = m_selectionBegin.scale;
    const std::int64_t lengthScale = m_selectionLength.scale;
    const std::int64_t endScale = beginScale / std::gcd(beginScale, lengthScale) * lengthScale;
    std::int64_t fromBegin = 0;
    std::int64_t fromLength = 0;
    std::int64_t endValue = 0;
    if (__builtin_mul_overflow(m_selectionBegin.value, endScale / beginScale, &fromBegin) ||
        __builtin_mul_overflow(m_selectionLength.value, endScale / lengthScale, &fromLength) ||
        __builtin_add_overflow(fromBegin, fromLength, &endValue))
        return false;
    TimeValue start = 0;
    TimeValue end = 0;
    if (!selectionEdge(m_selectionBegin.value, beginScale, start) || !selectionEdge(endValue, endScale, end))
        return false;
    m_selectionStart = start;
    m_selectionDuration = std::max(end - start, 0);
    invalidate();
    return true;
}

void ControllerRecord::setSelection(TimeValue start, TimeValue duration)
{
    m_selectionStart = std::clamp(start, 0, m_movie.duration);
    m_selectionDuration = std::clamp(duration, 0, m_movie.duration - m_selectionStart);
    m_selectionBegin = TimeRecord{m_selectionStart, m_movie.timeScale, nullptr};
    m_selectionLength = TimeRecord{m_selectionDuration, m_movie.timeScale, nullptr};
    invalidate();
}

Movie ControllerRecord::copy()
{
    if (!m_editingEnabled || m_selectionDuration <= 0)
        return nullptr;
    media::EditList selected = m_movie.edits.copy(m_selectionStart, m_selectionStart + m_selectionDuration);
    if (selected.empty())
        return nullptr;
    // The new movie passes to the caller, who owns it from here.
    return MovieRecord::fromEdits(std::move(selected)).release();
}

Movie ControllerRecord::cut()
{
    Movie selected = copy();
    // The copy is made first, since clear() removes both the material and the selection. When
    // there is nothing to copy, the movie is left unchanged.
    if (selected)
        clear();
    return selected;
}

ComponentResult ControllerRecord::clear()
{
    if (!m_editingEnabled)
        return paramErr;
    if (m_selectionDuration <= 0)
        return noErr;
    // The work is done on a copy of the list, so that m_movie.edits is still the old one when
    // edit() saves it for undo.
    media::EditList edits = m_movie.edits;
    // The boundary is looked up before the removal, while the list still holds the selected span.
    const TimeValue start = edits.boundaryAtOrAfter(m_selectionStart);
    edits.remove(m_selectionStart, m_selectionStart + m_selectionDuration);
    edit(std::move(edits), start);
    return noErr;
}

ComponentResult ControllerRecord::paste(const media::EditList& pasted)
{
    if (!m_editingEnabled)
        return paramErr;
    if (pasted.empty())
        return noErr;
    media::EditList edits = m_movie.edits;
    TimeValue at = m_movie.currentTime();
    // A selection is replaced by what is pasted; without one, the paste goes in at the current
    // time.
    if (m_selectionDuration > 0) {
        at = m_selectionStart;
        edits.remove(m_selectionStart, m_selectionStart + m_selectionDuration);
    }
    // Looked up after the removal, so the boundary is one of the list that receives the paste.
    at = edits.boundaryAtOrAfter(at);
    const TimeValue before = edits.duration();
    edits.insert(at, pasted);
    // After the paste the movie stands at the end of what was pasted.
    const TimeValue end = at + (edits.duration() - before);
    edit(std::move(edits), end);
    return noErr;
}

ComponentResult ControllerRecord::undo()
{
    if (!m_editingEnabled || !m_undo)
        return paramErr;
    // The saved state is moved out before the current one takes its place. One level is kept, so a
    // second undo brings back what the first took away.
    EditState previous = std::move(*m_undo);
    m_undo = currentEditState();
    restore(std::move(previous));
    return noErr;
}

ControllerRecord::EditState ControllerRecord::currentEditState() const
{
    return EditState{m_movie.edits, m_movie.currentTime(), m_selectionStart, m_selectionDuration};
}

void ControllerRecord::edit(media::EditList edits, TimeValue at)
{
    // Saved before restore() replaces the edits, time and selection it records.
    m_undo = currentEditState();
    // An edit leaves an empty selection at the movie's new time.
    restore(EditState{std::move(edits), at, at, 0});
}

void ControllerRecord::restore(EditState state)
{
    // The edits go in first: setSelection() clamps against the movie's duration, and
    // followMovieBox() reads its natural box.
    m_movie.setEdits(std::move(state.edits), state.time);
    // A movie at rest has no idle timer, and the edited one needs idles to show its frame.
    keepIdling();
    setSelection(state.selectionStart, state.selectionDuration);
    followMovieBox();
    invalidate();
}

void ControllerRecord::followMovieBox()
{
    const QSize box(m_movie.naturalBox.right - m_movie.naturalBox.left, m_movie.naturalBox.bottom - m_movie.naturalBox.top);
    // While the movie's own box stays the same, a size that the grow box gave is kept across
    // edits.
    if (box == m_naturalSize)
        return;
    m_naturalSize = box;
    // The old area is marked for repainting before the resize, as a smaller picture would not
    // cover it. restore() marks the new area afterwards.
    invalidate();
    resizeMovie(fittedMovieSize(box, roomOnDesktop(window()), media::ControllerBar::heightAt(m_scale)));
}
