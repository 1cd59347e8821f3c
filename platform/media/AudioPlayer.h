#pragma once
// The movie's sound: decoded and resampled on a worker thread, queued to an SDL audio device.
//
// An edited movie's sound is a list of segments laid end to end: spans of sources' tracks, and
// silence where a segment's source has none. Each segment gives exactly its length in samples,
// so the sound keeps time with the picture across every join.
//
// Its clock is the movie time of the sample being heard now, which is the master clock of
// playback while the sound runs: what waits in SDL's queue and what the device has taken into its
// own buffer has not been heard yet. Sound is placed by its timestamps, in the file's timeline
// that the picture shares (in the frame table's time where the file's timestamps restart, see
// SoundRuns): where the track starts late or has a gap, silence fills it. create() gives nothing when the movie has no sound track or the
// machine has no audio device; playback then keeps the system clock, as it does when the worker
// finds it cannot decode the track. The worker opens the file for itself, off the GUI thread.

#include "FfmpegHandles.h"
#include "FrameTable.h"
#include "MediaFile.h"
#include "SoundRuns.h"
#include "Workers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

namespace media {

// A span of a source's sound track in movie order; without a file, silence.
struct SoundSegment {
    std::shared_ptr<MediaFile> file;
    int streamIndex = -1;
    double mediaStartSeconds = 0;
    double durationSeconds = std::numeric_limits<double>::infinity(); // to the end of the track
    // The source's picture, whose runs place the sound where its timestamps restart part-way
    // (SoundRuns); without one the sound keeps its own times.
    std::shared_ptr<const FrameTable> picture = nullptr;
    AVRational pictureTick{1, 1};
};

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
public:
    // The whole of one track, movie time 0 being its media time originSeconds (the first frame's),
    // under a movie movieSeconds long: sound that its timestamps place past the movie's end is
    // never played, and the silence before it is never made.
    static std::shared_ptr<AudioPlayer> create(std::shared_ptr<MediaFile> file, int streamIndex,
                                               double originSeconds, double movieSeconds,
                                               std::shared_ptr<const FrameTable> picture = nullptr,
                                               AVRational pictureTick = {1, 1});
    // Nothing when no segment has sound or the machine has no audio device.
    static std::shared_ptr<AudioPlayer> create(std::vector<SoundSegment> segments);
    ~AudioPlayer();
    // Tells the worker to end and waits a moment for it; a worker stuck in a read keeps the
    // player alive and ends it when the read returns. The owner calls this before letting go.
    void stop();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Plays from this movie time.
    void start(double movieSeconds);
    void pause();
    // True while the device plays sound of this movie; clockSeconds() is meaningful then.
    bool clockValid() const;
    double clockSeconds() const;
    void setVolume(double level) { m_volume.store(level); }
    // How much sound has gone to the device since the last start, and whether the worker has
    // given all there is after it.
    double queuedSeconds() const;
    bool queuedToTheEnd() const;

private:
    // A source's track as the worker reads it.
    struct Track {
        DemuxerPtr demuxer;
        CodecContextPtr codec;
        SwrPtr resampler;
        const AVStream* stream = nullptr;
        SoundRuns runs;
    };

    static std::shared_ptr<AudioPlayer> launch(std::vector<SoundSegment> segments, double movieSeconds);
    AudioPlayer(std::vector<SoundSegment> segments, double movieSeconds, int sampleRate, int channels);
    std::uint32_t openDevice();
    // Bytes of this start's sound heard by now, from what the device has taken from the queue.
    double heardBytes() const;
    // The worker's track for a segment, opened on first use; nullptr where it will not open.
    Track* trackFor(const SoundSegment& segment);
    Track* openTrack(const SoundSegment& segment);
    // Reads the track from the file's start with a demuxer of its own; false leaves it as it was.
    bool reopen(Track& track);
    void run();
    // Starts the segment that holds this movie time; false past the last one.
    bool enterSegmentAt(double movieSeconds);
    bool enterSegment(std::size_t index, double offsetSeconds);
    bool queueSomeAudio(std::uint64_t generation);
    // Queues the frames the decoder has ready; false once the track has nothing more to give.
    bool queueDecoded(std::uint64_t generation);
    enum class FrameQueued { Whole, AfterSilence, PastTheMovie };
    // Queues a frame's samples, or a bounded piece of the silence before them (AfterSilence: the
    // frame waits for the rest).
    FrameQueued queueFrame(const AVFrame& frame, std::uint64_t generation);
    // The current segment's track has given its last sound: false for the whole of a track, and
    // silence for the rest of an edited movie's segment.
    bool trackRunsOut();
    void queueSilence(std::uint64_t generation);
    void queueSilence(std::size_t count, std::uint64_t generation);
    // Where the samples converted from a frame start, measured against where the queue stands
    // in media time: samples to drop (negative) or silence to put before them (positive).
    std::int64_t placementOf(const AVFrame& frame) const;
    // Queues samples of the current segment, no more than it has left; false once it has none.
    bool queueSamples(std::int16_t* samples, std::size_t count, std::uint64_t generation);
    std::uint64_t segmentSamplesLeft() const;
    // Under the lock: lets the device play once a start has enough sound queued.
    void playWhenQueued();

    std::vector<SoundSegment> m_segments;
    double m_movieSeconds;
    std::map<std::pair<const MediaFile*, int>, std::unique_ptr<Track>> m_tracks; // the worker's
    std::uint32_t m_device;
    int m_sampleRate;
    int m_channels;
    PacketPtr m_packet;
    FramePtr m_frame;
    std::atomic<double> m_volume{1.0};

    // The worker's place in the segments.
    std::size_t m_segment = 0;
    Track* m_track = nullptr;         // the current segment's, or nullptr for silence
    std::uint64_t m_segmentQueued = 0; // samples given so far for the current segment
    bool m_segmentPlaced = false;      // its first sound is placed; the rest follows on
    std::uint64_t m_segmentLength = 0; // samples it gives in all
    bool m_segmentOpenEnded = false;   // the whole of a track: it ends with the track
    double m_segmentMovieSeconds = 0;  // movie time of its first sample
    bool m_frameWaiting = false;       // m_frame waits for the silence before it to be queued

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    workers::Worker m_worker; // retired by stop()
    bool m_running = false;
    bool m_trackEnded = false;
    bool m_trackReady = false; // the worker has opened the track and its resampler
    std::uint64_t m_startGeneration = 0;
    double m_startSeconds = 0;
    double m_segmentFromSeconds = 0; // media time of the current segment's first sample
    std::uint64_t m_bytesQueued = 0;
    bool m_devicePlaying = false; // unpaused for the current start
    std::uint32_t m_deviceBufferBytes = 0; // what the device takes from the queue at a time
    // How much of this start's sound had been heard when the clock was last asked, and when.
    mutable double m_heardBytes = 0;
    mutable std::chrono::steady_clock::time_point m_heardAt;
};

} // namespace media
