#pragma once
// The standard controller's bar: where its parts lie, how they look, what a point hits.
//
// From left to right: the speaker (mute), the volume level, play/pause, the scrub track with
// its thumb at the current time and the selection as a highlighted span, step back, step forward, and the grow box at the right end.
// Sizes are in pixels. The bar is designed kHeight tall and at least kMinimumWidth wide; on a
// scaled desktop every size is the designed one times the desktop's scale, drawn in the
// screen's own pixels.

#include <QRect>

class QPainter;

namespace media {

enum class BarPart { None, Speaker, Volume, Play, Track, StepBack, StepForward, Grow };

struct BarState {
    bool playing = false;
    bool muted = false;
    double volume = 1.0;   // 0 to 1
    double position = 0.0; // current time as a fraction of the duration, 0 to 1
    // The selection as fractions of the duration; shown on the track when it is not empty.
    double selectionStart = 0.0;
    double selectionEnd = 0.0;
    bool growBox = true;
};

class ControllerBar {
public:
    static constexpr int kHeight = 16;
    static constexpr int kMinimumWidth = 136;

    // The bar's height and least width on a desktop of this scale (1 for 96 dots per inch).
    static int heightAt(double scale);
    static int minimumWidthAt(double scale);

    // The bar occupies this rectangle of the window.
    explicit ControllerBar(QRect area, double scale = 1.0) : m_area(area), m_scale(scale) {}

    QRect area() const { return m_area; }
    QRect partRect(BarPart part) const;
    BarPart hit(QPoint point) const;
    // The x coordinate of the thumb's centre for a position, and the position of an x.
    int thumbCentre(double position) const;
    double positionAt(int x) const;
    double volumeAt(int x) const;

    void paint(QPainter& painter, const BarState& state) const;

private:
    int scaled(int designed) const;
    void paintButtonFace(QPainter& painter, QRect rect) const;
    void paintSpeaker(QPainter& painter, QRect rect, bool muted) const;
    void paintVolume(QPainter& painter, QRect rect, double volume) const;
    void paintPlay(QPainter& painter, QRect rect, bool playing) const;
    void paintTrack(QPainter& painter, QRect rect, const BarState& state) const;
    void paintStep(QPainter& painter, QRect rect, bool forward) const;
    void paintGrow(QPainter& painter, QRect rect) const;

    QRect m_area;
    double m_scale;
};

} // namespace media
