#pragma once
// The movie's sound: decoded and resampled on a worker thread, queued to an SDL audio device.
//
// Its clock is the time of the sample the device is playing now, which is the master clock of
// playback while the sound runs. create() gives nothing when the movie has no sound track or the
// machine has no audio device; playback then keeps the system clock, as it does when the worker
// finds it cannot decode the track. The worker opens the file for itself, off the GUI thread.

#include "FfmpegHandles.h"
#include "MediaFile.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace media {

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
public:
    static std::shared_ptr<AudioPlayer> create(std::shared_ptr<MediaFile> file, int streamIndex);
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

private:
    AudioPlayer(std::shared_ptr<MediaFile> file, int streamIndex, std::uint32_t device, int sampleRate, int channels);
    bool openTrack();
    void run();
    bool queueSomeAudio(std::uint64_t generation);
    void queueFrame(const AVFrame& frame, std::uint64_t generation);

    std::shared_ptr<MediaFile> m_file;
    DemuxerPtr m_demuxer; // the worker's; set once the track is open
    CodecContextPtr m_codec;
    int m_streamIndex;
    std::uint32_t m_device;
    int m_sampleRate;
    int m_channels;
    SwrPtr m_resampler;
    PacketPtr m_packet;
    FramePtr m_frame;
    std::atomic<double> m_volume{1.0};

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_running = false;
    bool m_trackEnded = false;
    bool m_trackReady = false; // the worker has opened the track and its resampler
    bool m_finished = false;
    std::uint64_t m_startGeneration = 0;
    double m_startSeconds = 0;
    double m_skipUntilSeconds = 0;
    std::uint64_t m_bytesQueued = 0;
};

} // namespace media
