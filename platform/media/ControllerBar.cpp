/*
 * Lays out, hit-tests and paints the movie controller's bar from a rectangle, a scale and a
 * BarState that the caller supplies. The painting, the hit test and the conversions between x and
 * position or volume all take their geometry from partRect, so what is drawn and what a click
 * finds stay in step. Nothing here changes the bar or keeps playback state, so calls may come in
 * any order. Buttons are drawn in designed pixels through a painter transform, while the track is
 * drawn in real pixels because its width follows the bar's.
 */
#include "ControllerBar.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace media {

namespace {

// Widths in designed pixels, at scale 1. The fixed parts take 5 * 16 + 24 = 104, so a bar of the
// minimum width of 136 leaves 32 for the track.
constexpr int kButton = 16;
constexpr int kVolumeWidth = 24;
constexpr int kThumbWidth = 9;
constexpr int kVolumeSteps = 5;

const QColor kFace(214, 214, 214);
const QColor kLight(250, 250, 250);
const QColor kShadow(128, 128, 128);
const QColor kDark(64, 64, 64);
const QColor kInk(24, 24, 24);
const QColor kTrackFill(176, 196, 222);
const QColor kSelection(0, 0, 128);

} // namespace

int ControllerBar::heightAt(double scale)
{
    return static_cast<int>(std::lround(kHeight * scale));
}

// Rounds to the nearest pixel: at scale 1.25 the least width is 170 and the height 20.
int ControllerBar::minimumWidthAt(double scale)
{
    return static_cast<int>(std::lround(kMinimumWidth * scale));
}

int ControllerBar::scaled(int designed) const
{
    return static_cast<int>(std::lround(designed * m_scale));
}

QRect ControllerBar::partRect(BarPart part) const
{
    // The right edge is taken as one past the last pixel, which QRect::right() would not give.
    // Button and volume widths are rounded once and then added up, so neighbouring parts meet
    // without gaps at any scale.
    const int top = m_area.top();
    const int left = m_area.left();
    const int right = m_area.left() + m_area.width();
    const int height = m_area.height();
    const int button = scaled(kButton);
    const int volume = scaled(kVolumeWidth);
    switch (part) {
    case BarPart::Speaker:
        return {left, top, button, height};
    case BarPart::Volume:
        return {left + button, top, volume, height};
    case BarPart::Play:
        return {left + button + volume, top, button, height};
    // The track gets what the fixed parts leave over: at scale 1, a bar 200 wide starting at 0 has
    // it from 56, 96 wide. On a bar too narrow for the fixed parts the width stops at 0.
    case BarPart::Track: {
        const int start = left + 2 * button + volume;
        return {start, top, std::max(0, right - 3 * button - start), height};
    }
    case BarPart::StepBack:
        return {right - 3 * button, top, button, height};
    case BarPart::StepForward:
        return {right - 2 * button, top, button, height};
    case BarPart::Grow:
        return {right - button, top, button, height};
    case BarPart::None:
        break;
    }
    return {};
}

BarPart ControllerBar::hit(QPoint point) const
{
    // An empty track contains no point. Where parts overlap on a very narrow bar, the earlier one
    // in this list wins. The grow box is reported by place alone, whatever BarState::growBox says.
    for (BarPart part : {BarPart::Speaker, BarPart::Volume, BarPart::Play, BarPart::Track, BarPart::StepBack,
                         BarPart::StepForward, BarPart::Grow}) {
        if (partRect(part).contains(point))
            return part;
    }
    return BarPart::None;
}

int ControllerBar::thumbCentre(double position) const
{
    const QRect track = partRect(BarPart::Track);
    const int thumb = scaled(kThumbWidth);
    // The centre travels the track's width less one thumb, so the thumb stays inside at both ends.
    // With the track at 56, 32 wide, and a thumb of 9, travel is 23 and position 0.5 gives 56 + 4
    // + 12 = 72.
    const int travel = std::max(0, track.width() - thumb);
    return track.left() + thumb / 2 + static_cast<int>(std::lround(std::clamp(position, 0.0, 1.0) * travel));
}

// Inverse of thumbCentre up to pixel rounding: x 72 in that example gives 12 / 23, about 0.52. An
// x beyond either end is clamped, so a drag may leave the track, and a track with no room for
// travel gives 0 rather than dividing by it.
double ControllerBar::positionAt(int x) const
{
    const QRect track = partRect(BarPart::Track);
    const int thumb = scaled(kThumbWidth);
    const int travel = track.width() - thumb;
    if (travel <= 0)
        return 0;
    return std::clamp(static_cast<double>(x - track.left() - thumb / 2) / travel, 0.0, 1.0);
}

double ControllerBar::volumeAt(int x) const
{
    const QRect volume = partRect(BarPart::Volume);
    // Two designed pixels at either side are margin, matching where the level's first bar starts:
    // at scale 1, 2 pixels in is 0, 12 is 0.5 and 22 or more is 1.
    return std::clamp(static_cast<double>(x - volume.left() - scaled(2)) / (volume.width() - scaled(4)), 0.0, 1.0);
}

void ControllerBar::paint(QPainter& painter, const BarState& state) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(m_area, kFace);
    painter.setPen(kLight);
    painter.drawLine(m_area.topLeft(), m_area.topRight());
    painter.setPen(kShadow);
    painter.drawLine(m_area.bottomLeft(), m_area.bottomRight());
    // The buttons are drawn as designed, in a square of the designed size mapped onto the part.
    const auto asDesigned = [&](BarPart part, int designedWidth, const auto& paintPart) {
        const QRect rect = partRect(part);
        // Each part changes the transform, pen and brush freely; this save and restore keeps them
        // from reaching the next part.
        painter.save();
        painter.translate(rect.topLeft());
        painter.scale(static_cast<double>(rect.width()) / designedWidth, static_cast<double>(rect.height()) / kHeight);
        paintPart(QRect(0, 0, designedWidth, kHeight));
        painter.restore();
    };
    asDesigned(BarPart::Speaker, kButton, [&](QRect rect) { paintSpeaker(painter, rect, state.muted); });
    asDesigned(BarPart::Volume, kVolumeWidth,
               [&](QRect rect) { paintVolume(painter, rect, state.muted ? 0.0 : state.volume); });
    asDesigned(BarPart::Play, kButton, [&](QRect rect) { paintPlay(painter, rect, state.playing); });
    // Called outside asDesigned, so paintTrack must scale its own sizes.
    paintTrack(painter, partRect(BarPart::Track), state);
    asDesigned(BarPart::StepBack, kButton, [&](QRect rect) { paintStep(painter, rect, false); });
    asDesigned(BarPart::StepForward, kButton, [&](QRect rect) { paintStep(painter, rect, true); });
    if (state.growBox)
        asDesigned(BarPart::Grow, kButton, [&](QRect rect) { paintGrow(painter, rect); });
    painter.restore();
}

void ControllerBar::paintButtonFace(QPainter& painter, QRect rect) const
{
    painter.setPen(kLight);
    // Stops a pixel short at top and bottom to leave the bar's own edge lines unbroken.
    painter.drawLine(rect.left(), rect.top() + 1, rect.left(), rect.bottom() - 1);
    painter.setPen(kShadow);
    painter.drawLine(rect.right(), rect.top() + 1, rect.right(), rect.bottom() - 1);
}

void ControllerBar::paintSpeaker(QPainter& painter, QRect rect, bool muted) const
{
    paintButtonFace(painter, rect);
    const QPoint c = rect.center();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kInk);
    painter.drawRect(c.x() - 5, c.y() - 2, 3, 5);
    painter.drawPolygon(QPolygon({QPoint(c.x() - 2, c.y() - 2), QPoint(c.x() + 2, c.y() - 6),
                                  QPoint(c.x() + 2, c.y() + 6), QPoint(c.x() - 2, c.y() + 2)}));
    if (muted) {
        painter.setPen(QPen(QColor(190, 0, 0), 1));
        painter.drawLine(c.x() - 6, c.y() + 6, c.x() + 5, c.y() - 6);
    }
}

void ControllerBar::paintVolume(QPainter& painter, QRect rect, double volume) const
{
    paintButtonFace(painter, rect);
    // Rounds to the nearest step: 0.5 lights 3 of the 5 bars, and a level under 0.1 lights none,
    // as muting does.
    const int lit = static_cast<int>(std::lround(volume * kVolumeSteps));
    for (int step = 0; step < kVolumeSteps; ++step) {
        const int barHeight = 3 + step * 2;
        // The bars grow from 3 to 11 pixels tall on a common foot, one pixel apart.
        const QRect bar(rect.left() + 2 + step * 4, rect.bottom() - 2 - barHeight, 3, barHeight);
        painter.fillRect(bar, step < lit ? kInk : kShadow.lighter(130));
    }
}

void ControllerBar::paintPlay(QPainter& painter, QRect rect, bool playing) const
{
    paintButtonFace(painter, rect);
    const QPoint c = rect.center();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kInk);
    if (playing) {
        painter.drawRect(c.x() - 4, c.y() - 4, 3, 9);
        painter.drawRect(c.x() + 1, c.y() - 4, 3, 9);
    } else {
        painter.drawPolygon(QPolygon({QPoint(c.x() - 3, c.y() - 5), QPoint(c.x() + 4, c.y()), QPoint(c.x() - 3, c.y() + 5)}));
    }
}

void ControllerBar::paintTrack(QPainter& painter, QRect rect, const BarState& state) const
{
    if (rect.width() <= 0)
        return;
    const QRect groove(rect.left() + scaled(2), rect.center().y() - scaled(2), rect.width() - scaled(4), scaled(5));
    painter.fillRect(groove, kTrackFill);
    if (state.selectionEnd > state.selectionStart) {
        // Using thumbCentre lines the selection's ends up with the thumb's centre mark at the same
        // times. A selection too short to span a pixel still shows as one.
        const int from = thumbCentre(state.selectionStart);
        const int to = std::max(thumbCentre(state.selectionEnd), from + 1);
        painter.fillRect(QRect(from, groove.top(), to - from, groove.height()), kSelection);
    }
    painter.setPen(kShadow);
    painter.drawLine(groove.topLeft(), groove.topRight());
    painter.drawLine(groove.topLeft(), groove.bottomLeft());
    painter.setPen(kLight);
    painter.drawLine(groove.bottomLeft(), groove.bottomRight());
    // Painted after the groove and selection so that the thumb lies on top.
    const int centre = thumbCentre(state.position);
    const int thumbWidth = scaled(kThumbWidth);
    const QRect thumb(centre - thumbWidth / 2, rect.top() + scaled(2), thumbWidth, rect.height() - scaled(4));
    painter.fillRect(thumb, kFace);
    painter.setPen(kDark);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the rectangle at right and bottom, so it is
    // shrunk to stay on the thumb's face.
    painter.drawRect(thumb.adjusted(0, 0, -1, -1));
    painter.drawLine(centre, thumb.top() + scaled(2), centre, thumb.bottom() - scaled(2));
}

void ControllerBar::paintStep(QPainter& painter, QRect rect, bool forward) const
{
    paintButtonFace(painter, rect);
    const QPoint c = rect.center();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kInk);
    const int direction = forward ? 1 : -1;
    const int tipX = c.x() + direction * 2;
    const int baseX = c.x() - direction * 3;
    painter.drawPolygon(QPolygon({QPoint(baseX, c.y() - 4), QPoint(tipX, c.y()), QPoint(baseX, c.y() + 4)}));
    // The bar stands just beyond the tip. A rectangle is placed by its left edge, so the offsets
    // are +1 and -2 to leave the two directions mirror images.
    painter.drawRect(forward ? tipX + 1 : tipX - 2, c.y() - 4, 2, 9);
}

void ControllerBar::paintGrow(QPainter& painter, QRect rect) const
{
    paintButtonFace(painter, rect);
    // Diagonals across the bottom right corner, each light line paired with a shadow line one
    // pixel nearer the corner to look like a ridge.
    for (int offset = 3; offset <= 12; offset += 3) {
        painter.setPen(kLight);
        painter.drawLine(rect.right() - offset, rect.bottom() - 1, rect.right() - 1, rect.bottom() - offset);
        painter.setPen(kShadow);
        painter.drawLine(rect.right() - offset + 1, rect.bottom() - 1, rect.right() - 1, rect.bottom() - offset + 1);
    }
}

} // namespace media
