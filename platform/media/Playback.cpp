#include "Playback.h"

#include <algorithm>
#include <cmath>

namespace media {

namespace {

// Frames decoded ahead while playing, and kept ready behind while paused for steps back.
constexpr int kPlayAhead = 6;
constexpr int kPausedAhead = 2;
constexpr int kPausedBehind = 24;
// A step waits this long at most for its frame; a damaged movie must not freeze the player.
constexpr std::chrono::milliseconds kStepWait{3000};

} // namespace

Playback::Playback(std::unique_ptr<FrameSource> decoder, std::shared_ptr<const FrameTable> table,
                   AVRational timeBase, std::shared_ptr<AudioPlayer> audio, double durationSeconds, int firstIndex)
    : m_decoder(std::move(decoder)), m_table(std::move(table)), m_timeBase(timeBase), m_audio(std::move(audio)),
      m_durationSeconds(durationSeconds)
{
    firstIndex = std::clamp(firstIndex, 0, m_table->frameCount() - 1);
    m_decoder->want(firstIndex, kPausedAhead, 0);
    // A movie opens showing its first frame, which opening has decoded already.
    if (SharedFrame first = m_decoder->frame(firstIndex))
        show(firstIndex, std::move(first));
    else
        m_pendingIndex = firstIndex;
    m_pausedSeconds = secondsOf(m_shownIndex);
}

Playback::Playback(std::shared_ptr<AudioPlayer> audio, double durationSeconds)
    : m_audio(std::move(audio)), m_durationSeconds(durationSeconds)
{
}

Playback::~Playback()
{
    if (m_audio)
        m_audio->stop();
}

double Playback::secondsOf(int index) const
{
    if (!m_table)
        return 0;
    const std::int64_t first = m_table->pts(0);
    return static_cast<double>(m_table->pts(index) - first) * av_q2d(m_timeBase);
}

int Playback::indexAt(double seconds) const
{
    if (!m_table)
        return 0;
    // A hair of slack so that a time computed from a frame's own timestamp finds that frame.
    const auto ticks = static_cast<std::int64_t>(std::floor(seconds / av_q2d(m_timeBase) + 1e-6));
    return m_table->indexAtOrBefore(m_table->pts(0) + ticks);
}

double Playback::clockSeconds() const
{
    if (m_waitingForPicture)
        return m_pausedSeconds;
    if (m_audio && m_audio->clockValid())
        return m_audio->clockSeconds();
    return m_systemClock.now();
}

double Playback::currentSeconds() const
{
    if (m_playing)
        return std::min(clockSeconds(), m_durationSeconds);
    return m_pausedSeconds;
}

void Playback::play()
{
    if (m_playing)
        return;
    if (m_pausedSeconds >= m_durationSeconds)
        m_pausedSeconds = 0; // playing at the end starts again from the beginning
    m_playing = true;
    // The time runs, and the sound plays, once the picture of this time is there: after a seek
    // its frame may still be on its way from the keyframe, and a clock started at once would
    // show the picture late against its sound.
    const int first = indexAt(m_pausedSeconds);
    m_waitingForPicture = m_table && !m_decoder->frame(first) && !m_decoder->unavailable(first);
    m_waitingSince = std::chrono::steady_clock::now();
    if (!m_waitingForPicture)
        startClocks();
}

void Playback::startClocks()
{
    m_systemClock.start(m_pausedSeconds, 1.0);
    if (m_audio)
        m_audio->start(m_pausedSeconds);
}

void Playback::pause()
{
    if (!m_playing)
        return;
    m_pausedSeconds = currentSeconds();
    m_playing = false;
    m_waitingForPicture = false;
    if (m_audio)
        m_audio->pause();
    if (m_table) {
        // The picture stays on the frame shown; the paused time is that frame's time.
        m_pausedSeconds = secondsOf(m_shownIndex);
        m_decoder->want(m_shownIndex, kPausedAhead, kPausedBehind);
    }
}

void Playback::stepFrames(int delta)
{
    pause();
    if (!m_table)
        return;
    const int target = std::clamp(m_shownIndex + delta, 0, m_table->frameCount() - 1);
    m_decoder->retryFailedReads();
    // A step back asks for nothing ahead: a run of steps back then has the whole budget for the
    // frames behind, while the frames just left stay as long as the budget has room for them.
    m_decoder->want(target, delta < 0 ? 0 : kPausedAhead, kPausedBehind);
    if (SharedFrame frame = m_decoder->waitFor(target, kStepWait))
        show(target, std::move(frame));
    m_pendingIndex = -1;
    m_pausedSeconds = secondsOf(m_shownIndex);
}

void Playback::seekSeconds(double seconds, bool exact)
{
    seconds = std::clamp(seconds, 0.0, m_durationSeconds);
    const bool wasPlaying = m_playing;
    if (wasPlaying)
        pause();
    m_pausedSeconds = seconds;
    if (m_table) {
        const int target = indexAt(seconds);
        m_decoder->retryFailedReads();
        m_decoder->want(target, kPausedAhead, exact ? kPausedBehind : 0);
        m_pendingIndex = target;
        if (SharedFrame frame = exact ? m_decoder->waitFor(target, kStepWait) : nullptr) {
            show(target, std::move(frame));
            m_pendingIndex = -1;
        }
    }
    if (wasPlaying)
        play();
}

bool Playback::show(int index, SharedFrame frame)
{
    if (m_shownFrame && index == m_shownIndex)
        return false;
    if (m_playing && m_shownFrame && index > m_shownIndex + 1)
        m_statistics.framesDropped += index - m_shownIndex - 1;
    m_shownIndex = index;
    m_shownFrame = std::move(frame);
    ++m_statistics.framesShown;
    return true;
}

bool Playback::idle()
{
    if (!m_table)
        return false;
    if (!m_playing) {
        if (m_pendingIndex >= 0 && m_decoder->unavailable(m_pendingIndex))
            m_pendingIndex = -1;
        SharedFrame pending = m_pendingIndex >= 0 ? m_decoder->frame(m_pendingIndex) : nullptr;
        if (!pending)
            return false;
        const bool changed = show(m_pendingIndex, std::move(pending));
        m_pendingIndex = -1;
        return changed || m_pictureIndex != m_shownIndex;
    }
    if (m_waitingForPicture) {
        const int first = indexAt(m_pausedSeconds);
        m_decoder->want(first, kPlayAhead, 0);
        // A read that hangs must not keep the movie from playing.
        if (!m_decoder->frame(first) && !m_decoder->unavailable(first) &&
            std::chrono::steady_clock::now() - m_waitingSince < kStepWait)
            return false;
        m_waitingForPicture = false;
        startClocks();
    }
    const double now = clockSeconds();
    const int due = indexAt(now);
    m_decoder->want(due, kPlayAhead, 0);
    // Show the latest due frame that is decoded; a late frame keeps the one before on screen.
    bool changed = false;
    for (int index = due; index > m_shownIndex || !m_shownFrame; --index) {
        if (SharedFrame frame = m_decoder->frame(index)) {
            changed = show(index, std::move(frame));
            break;
        }
        if (index == 0)
            break;
    }
    if (now >= m_durationSeconds) {
        // The end: playing stops on the last frame, shown as soon as it is decoded (a damaged
        // last frame leaves the one before it on screen).
        pause();
        m_pausedSeconds = m_durationSeconds;
        const int last = m_table->frameCount() - 1;
        if (m_shownIndex != last) {
            m_decoder->want(last, 0, kPausedBehind);
            m_pendingIndex = last;
        }
    }
    return changed;
}

const QImage& Playback::picture(QSize size)
{
    if (size.isEmpty())
        size = m_displaySize;
    // The frame shown is converted from the playback's own hold on it: the decoder may have let
    // it go (a scrub far away, a step whose frame did not come), and a picture of a new size
    // must still be of this frame, not the last picture at the old size.
    if (m_shownFrame && (m_pictureIndex != m_shownIndex || m_picture.size() != size)) {
        convertShownFrame(*m_shownFrame, size);
        m_pictureIndex = m_shownIndex;
    }
    return m_picture;
}

bool Playback::drawInto(QImage& target, QPoint at, QSize size)
{
    if (!m_shownFrame)
        return false;
    const QSize own = m_decoder->displaySizeOf(m_shownIndex);
    return (own.isEmpty() || own == m_displaySize || m_displaySize.isEmpty()) &&
           m_converter.convertInto(*m_shownFrame, size, target, at);
}

void Playback::convertShownFrame(const AVFrame& frame, QSize size)
{
    const QSize own = m_decoder->displaySizeOf(m_shownIndex);
    if (own.isEmpty() || own == m_displaySize || m_displaySize.isEmpty()) {
        m_converter.convert(frame, size, m_picture);
        return;
    }
    const QSize scaled(std::max(1, own.width() * size.width() / m_displaySize.width()),
                       std::max(1, own.height() * size.height() / m_displaySize.height()));
    QImage part;
    m_converter.convert(frame, scaled, part);
    m_picture = QImage(size, part.format());
    m_picture.fill(Qt::black);
    for (int y = 0; y < std::min(scaled.height(), size.height()); ++y)
        std::copy_n(part.constScanLine(y), std::min(part.bytesPerLine(), m_picture.bytesPerLine()), m_picture.scanLine(y));
}

void Playback::setVolume(double level)
{
    m_volume = std::clamp(level, 0.0, 1.0);
    if (m_audio)
        m_audio->setVolume(m_volume);
}

} // namespace media
