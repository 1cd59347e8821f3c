#pragma once
// A movie's time and picture: which frame is shown, playing and pausing, exact steps and
// scrubbing, and the sound that goes with it.
//
// GUI thread only. The decoding happens on VideoDecoder's worker; idle() is where the picture
// moves on while the movie plays, driven by the port association's idle messages.

#include "AudioPlayer.h"
#include "FrameConverter.h"
#include "FrameTable.h"
#include "PlaybackClock.h"
#include "VideoDecoder.h"

#include <QImage>

#include <memory>

namespace media {

struct PlaybackStatistics {
    int framesShown = 0;
    int framesDropped = 0; // due while playing but never shown
};

class Playback {
public:
    // A movie with a picture, showing firstIndex (the first frame that decodes); the audio player
    // may be null (no sound, or no device).
    Playback(std::unique_ptr<FrameSource> decoder, std::shared_ptr<const FrameTable> table, AVRational timeBase,
             std::shared_ptr<AudioPlayer> audio, double durationSeconds, int firstIndex = 0);
    // A movie without a picture (sound alone, or the empty movie).
    Playback(std::shared_ptr<AudioPlayer> audio, double durationSeconds);
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    double durationSeconds() const { return m_durationSeconds; }
    double currentSeconds() const;
    int currentFrame() const { return m_shownIndex; }
    int frameCount() const { return m_table ? m_table->frameCount() : 0; }
    bool playing() const { return m_playing; }
    // True while idle() has work: the movie plays, or a frame asked for is not shown yet.
    bool needsIdle() const { return m_playing || m_pendingIndex >= 0; }

    void play();
    void pause();
    // Moves by whole frames and waits until the frame is ready; pauses first.
    void stepFrames(int delta);
    // Shows the frame of this time; exact waits for it, otherwise it appears when decoded.
    void seekSeconds(double seconds, bool exact);
    // The player's idle work; true when the picture changed and needs drawing.
    bool idle();
    // The picture of the frame shown at this size, converted on first use (empty before any
    // frame); the movie's display size when none is given. A frame smaller than the movie (a
    // segment pasted from a smaller movie) lies at the top left on black, scaled as the movie is.
    const QImage& picture(QSize size = {});
    // Converts the frame shown straight into a part of a window's backing image, as picture()
    // would show it at this size; false where it cannot (see FrameConverter::convertInto), and
    // for a frame smaller than the movie.
    bool drawInto(QImage& target, QPoint at, QSize size);
    // The size the movie's picture is meant to be seen at: its decoded size, made wider or
    // taller where its pixels are not square.
    QSize displaySize() const { return m_displaySize; }
    void setDisplaySize(QSize size) { m_displaySize = size; }

    void setVolume(double level);
    double volume() const { return m_volume; }
    const PlaybackStatistics& statistics() const { return m_statistics; }
    // What the decoded frames kept for stepping take now.
    std::int64_t decodedBytes() const { return m_decoder ? m_decoder->keptBytes() : 0; }

private:
    double secondsOf(int index) const;
    int indexAt(double seconds) const;
    bool show(int index, SharedFrame frame);
    double clockSeconds() const;
    void startClocks();
    void convertShownFrame(const AVFrame& frame, QSize size);

    std::unique_ptr<FrameSource> m_decoder;
    std::shared_ptr<const FrameTable> m_table;
    AVRational m_timeBase{1, 1};
    std::shared_ptr<AudioPlayer> m_audio;
    double m_durationSeconds = 0;

    FrameConverter m_converter;
    QImage m_picture;
    int m_pictureIndex = -1;
    QSize m_displaySize;
    int m_shownIndex = 0;
    int m_pendingIndex = -1; // a frame asked for by a scrub, shown once decoded
    // The decoded frame shown, held apart from the decoder's kept frames, which drop it once the
    // wish has moved far enough away; null before any frame is shown.
    SharedFrame m_shownFrame;
    double m_pausedSeconds = 0;
    bool m_playing = false;
    bool m_waitingForPicture = false; // playing, with the clocks held until the first frame is decoded
    std::chrono::steady_clock::time_point m_waitingSince;
    SystemClock m_systemClock;
    double m_volume = 1.0;
    PlaybackStatistics m_statistics;
};

} // namespace media
