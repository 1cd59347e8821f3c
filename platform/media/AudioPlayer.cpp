#include "AudioPlayer.h"

#include "Decoding.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace media {

namespace {

constexpr int kDeviceRate = 48000;
constexpr int kDeviceChannels = 2;
constexpr int kBytesPerSample = 2; // signed 16-bit
// The worker keeps this much sound queued on the device.
constexpr double kQueueSeconds = 0.25;
// A start plays once this much is queued (or all there is), so that the device does not run dry
// and put silence into the sound while the worker is still seeking and decoding.
constexpr double kStartQueuedSeconds = 0.1;
constexpr size_t kSparePerChannel = 64;
// How long a paused movie keeps its sound device open.
constexpr std::chrono::seconds kCloseIdleDevice{1};

bool audioSubsystemReady()
{
    static const bool ready = [] {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }();
    return ready;
}

// The device in the one format the player writes; SDL converts for the hardware. 0 when the
// machine has none.
SDL_AudioDeviceID openDeviceWith(SDL_AudioSpec& obtained)
{
    SDL_AudioSpec wanted{};
    wanted.freq = kDeviceRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = kDeviceChannels;
    wanted.samples = 1024;
    return SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
}

// How far a frame's samples may start from where the queue stands before silence is put in:
// timestamps rounded to the track's time base must not add clicks of silence.
constexpr double kGapSeconds = 0.005;
// Once a start's first samples are placed, the rest follow on unless their times disagree by
// more than this: the times FFmpeg gives the sound packets of MPEG streams and Ogg stray from
// their samples by up to 20 ms either way (a DVD's LPCM packet gets the time of its first whole
// frame, though it starts with the end of the one before), and following them would drop or add
// samples at every packet. A jump beyond it is a stretch the track skips.
constexpr double kDriftSeconds = 0.04;
// Silence is queued as sound is, a little more than the queue holds at a time, so that a long
// gap costs no more memory than a short one.
constexpr std::size_t kSilencePieceSamples = static_cast<std::size_t>(kDeviceRate * kQueueSeconds) + 1;
constexpr double kFarSeconds = 1e9;

} // namespace

std::shared_ptr<AudioPlayer> AudioPlayer::create(std::shared_ptr<MediaFile> file, int streamIndex, double originSeconds,
                                                 double movieSeconds, std::shared_ptr<const FrameTable> picture,
                                                 AVRational pictureTick)
{
    if (streamIndex < 0)
        return nullptr;
    SoundSegment whole{std::move(file), streamIndex, originSeconds};
    whole.picture = std::move(picture);
    whole.pictureTick = pictureTick;
    return launch({std::move(whole)}, movieSeconds);
}

std::shared_ptr<AudioPlayer> AudioPlayer::create(std::vector<SoundSegment> segments)
{
    double movieSeconds = 0;
    for (const SoundSegment& segment : segments)
        movieSeconds += segment.durationSeconds;
    return launch(std::move(segments), movieSeconds);
}

std::shared_ptr<AudioPlayer> AudioPlayer::launch(std::vector<SoundSegment> segments, double movieSeconds)
{
    const bool anySound = std::any_of(segments.begin(), segments.end(),
                                      [](const SoundSegment& segment) { return segment.file && segment.streamIndex >= 0; });
    if (!anySound || !audioSubsystemReady())
        return nullptr;
    // A device is opened only while the movie plays (SDL's thread for an open device wakes with
    // every buffer even while paused); this one only shows that the machine has one.
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device = openDeviceWith(obtained);
    if (device == 0)
        return nullptr;
    SDL_CloseAudioDevice(device);
    std::shared_ptr<AudioPlayer> player(new AudioPlayer(std::move(segments), movieSeconds, kDeviceRate, kDeviceChannels));
    // The worker holds the player too, so that stopping need not wait for a read under way.
    player->m_worker = workers::start([player] { player->run(); });
    return player;
}

AudioPlayer::AudioPlayer(std::vector<SoundSegment> segments, double movieSeconds, int sampleRate, int channels)
    : m_segments(std::move(segments)), m_movieSeconds(movieSeconds), m_device(0), m_sampleRate(sampleRate),
      m_channels(channels), m_packet(makePacket()), m_frame(makeFrame())
{
}

std::uint32_t AudioPlayer::openDevice()
{
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device = openDeviceWith(obtained);
    // The device converts to the hardware's format; its buffer holds this many of our bytes.
    if (device != 0 && obtained.freq > 0)
        m_deviceBufferBytes = static_cast<std::uint32_t>(
            std::llround(static_cast<double>(obtained.samples) * m_sampleRate / obtained.freq)) *
                              static_cast<std::uint32_t>(m_channels * kBytesPerSample);
    return device;
}

AudioPlayer::Track* AudioPlayer::trackFor(const SoundSegment& segment)
{
    if (!segment.file || segment.streamIndex < 0)
        return nullptr;
    const auto key = std::make_pair(segment.file.get(), segment.streamIndex);
    const auto found = m_tracks.find(key);
    if (found != m_tracks.end())
        return found->second.get();
    Track* track = openTrack(segment);
    if (!track) {
        std::lock_guard lock(m_mutex);
        m_tracks.emplace(key, nullptr);
    }
    return track;
}

// On the worker: the track's own demuxer, decoder and resampler; nullptr leaves it silent.
AudioPlayer::Track* AudioPlayer::openTrack(const SoundSegment& segment)
{
    auto demuxer = openDemuxer(segment.file, std::chrono::steady_clock::now() + kOpenDeadline);
    if (!demuxer.ok() || !m_packet || !m_frame)
        return nullptr;
    AVFormatContext* format = demuxer.value()->format;
    if (static_cast<unsigned>(segment.streamIndex) >= format->nb_streams)
        return nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = static_cast<int>(i) == segment.streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    CodecContextPtr codec = openDecoder(*format->streams[segment.streamIndex], 1);
    if (!codec)
        return nullptr;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, m_channels);
    SwrContext* resampler = nullptr;
    swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_S16, m_sampleRate, &codec->ch_layout,
                        codec->sample_fmt, codec->sample_rate, 0, nullptr);
    if (!resampler || swr_init(resampler) != 0) {
        swr_free(&resampler);
        return nullptr;
    }
    auto track = std::make_unique<Track>();
    track->stream = format->streams[segment.streamIndex];
    track->runs = SoundRuns(segment.picture, segment.pictureTick, track->stream->time_base);
    track->demuxer = demuxer.take();
    track->codec = std::move(codec);
    track->resampler.reset(resampler);
    Track* opened = track.get();
    std::lock_guard lock(m_mutex);
    m_tracks[std::make_pair(segment.file.get(), segment.streamIndex)] = std::move(track);
    m_trackReady = true;
    return opened;
}

bool AudioPlayer::reopen(Track& track)
{
    const int index = track.stream->index;
    auto fresh = openSoundDemuxer(track.demuxer->file, index);
    if (!fresh.ok())
        return false;
    DemuxerPtr replaced = fresh.take();
    {
        // stop() marks the tracks' demuxers abandoned under the lock.
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        std::swap(track.demuxer, replaced);
        track.stream = track.demuxer->format->streams[index];
    }
    avcodec_flush_buffers(track.codec.get());
    return true;
}

AudioPlayer::~AudioPlayer()
{
    if (m_device != 0)
        SDL_CloseAudioDevice(m_device);
}

void AudioPlayer::stop()
{
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    for (const auto& [key, track] : m_tracks) // a read under way ends at once
        if (track)
            track->demuxer->abandon();
    m_wake.notify_all();
    m_worker.retire();
}

void AudioPlayer::start(double movieSeconds)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_device == 0)
            m_device = openDevice();
        if (m_device == 0)
            return; // the device has gone: the movie plays on the system clock
        SDL_PauseAudioDevice(m_device, 1);
        SDL_ClearQueuedAudio(m_device);
        m_startSeconds = movieSeconds;
        m_bytesQueued = 0;
        m_heardBytes = 0;
        m_devicePlaying = false;
        m_trackEnded = false;
        m_running = true;
        ++m_startGeneration;
        // The device plays on once the start's first sound is queued (playWhenQueued).
    }
    m_wake.notify_all();
}

void AudioPlayer::pause()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_device != 0)
            SDL_PauseAudioDevice(m_device, 1);
        m_devicePlaying = false;
        m_running = false;
    }
    m_wake.notify_all();
}

bool AudioPlayer::clockValid() const
{
    std::lock_guard lock(m_mutex);
    // Once the track has run out and its queue drained, the sound no longer tells the time.
    return m_running && m_trackReady && !(m_trackEnded && SDL_GetQueuedAudioSize(m_device) == 0);
}

double AudioPlayer::clockSeconds() const
{
    std::lock_guard lock(m_mutex);
    const double bytesPerSecond = static_cast<double>(m_sampleRate) * m_channels * kBytesPerSample;
    return m_startSeconds + heardBytes() / bytesPerSecond;
}

// The device takes sound from the queue a buffer at a time, as it starts to play it, and takes
// the next once it has played that one. So what is heard runs on with the steady clock from
// where it was, never past what the device has taken and never further behind it than the
// buffer it plays: each buffer it takes sets the clock right again, whatever the pace of the
// device against the steady clock (SDL's disk driver takes one every 21 ms for 21.3 ms of
// sound). The queue alone would tell the time in steps a buffer long, ahead of the sound. A
// sound server's own latency beyond the device's buffer is not known to SDL 2, nor here.
double AudioPlayer::heardBytes() const
{
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t waiting = SDL_GetQueuedAudioSize(m_device);
    const auto taken = static_cast<double>(m_bytesQueued > waiting ? m_bytesQueued - waiting : 0);
    const double bytesPerSecond = static_cast<double>(m_sampleRate) * m_channels * kBytesPerSample;
    const double runOn = m_heardBytes + std::chrono::duration<double>(now - m_heardAt).count() * bytesPerSecond;
    m_heardBytes = std::clamp(runOn, std::max(0.0, taken - m_deviceBufferBytes), taken);
    m_heardAt = now;
    return m_heardBytes;
}

double AudioPlayer::queuedSeconds() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<double>(m_bytesQueued) / (static_cast<double>(m_sampleRate) * m_channels * kBytesPerSample);
}

bool AudioPlayer::queuedToTheEnd() const
{
    std::lock_guard lock(m_mutex);
    return m_trackEnded;
}

void AudioPlayer::run()
{
    std::uint64_t seenGeneration = 0;
    std::unique_lock lock(m_mutex);
    // The tracks are opened when the movie first plays, so that opening a movie parses it once.
    m_wake.wait(lock, [&] { return m_stopping || m_running; });
    while (!m_stopping) {
        if (!m_running && m_device != 0) {
            // A pause that lasts closes the device; a scrub's pause and start in a row keeps it.
            if (!m_wake.wait_for(lock, kCloseIdleDevice, [&] { return m_stopping || m_running; })) {
                SDL_CloseAudioDevice(m_device);
                m_device = 0;
            }
            continue;
        }
        if (!m_running || m_trackEnded) {
            m_wake.wait(lock);
            continue;
        }
        if (seenGeneration != m_startGeneration) {
            seenGeneration = m_startGeneration;
            const double from = m_startSeconds;
            lock.unlock();
            const bool inside = enterSegmentAt(from);
            lock.lock();
            m_trackEnded = !inside;
            continue;
        }
        const double bytesPerSecond = static_cast<double>(m_sampleRate) * m_channels * kBytesPerSample;
        if (SDL_GetQueuedAudioSize(m_device) > bytesPerSecond * kQueueSeconds) {
            m_wake.wait_for(lock, std::chrono::milliseconds(10));
            continue;
        }
        lock.unlock();
        const bool more = queueSomeAudio(seenGeneration);
        lock.lock();
        if (!more) {
            m_trackEnded = true;
            playWhenQueued();
        }
    }
}

bool AudioPlayer::enterSegmentAt(double movieSeconds)
{
    double segmentStart = 0;
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        const double length = m_segments[i].durationSeconds;
        if (movieSeconds < segmentStart + length)
            return enterSegment(i, std::max(movieSeconds - segmentStart, 0.0));
        segmentStart += length;
    }
    return false;
}

bool AudioPlayer::enterSegment(std::size_t index, double offsetSeconds)
{
    if (index >= m_segments.size())
        return false;
    const SoundSegment& segment = m_segments[index];
    m_segment = index;
    m_track = trackFor(segment);
    m_segmentQueued = 0;
    m_segmentPlaced = false;
    if (std::exchange(m_frameWaiting, false))
        av_frame_unref(m_frame.get());
    m_segmentMovieSeconds = offsetSeconds;
    for (std::size_t i = 0; i < index; ++i)
        m_segmentMovieSeconds += m_segments[i].durationSeconds;
    m_segmentOpenEnded = !std::isfinite(segment.durationSeconds);
    m_segmentLength = m_segmentOpenEnded
                          ? 0
                          : static_cast<std::uint64_t>(std::llround((segment.durationSeconds - offsetSeconds) * m_sampleRate));
    const double from = segment.mediaStartSeconds + offsetSeconds;
    m_segmentFromSeconds = from;
    {
        std::lock_guard lock(m_mutex);
        // Silence keeps the time where an edited movie's segment has no sound.
        if (!m_segmentOpenEnded)
            m_trackReady = true;
    }
    if (m_track && m_track->runs.restarts() && !reopen(*m_track))
        m_track = nullptr;
    if (!m_track)
        return !m_segmentOpenEnded;
    const auto seekTo = m_track->runs.seekTimeFor(static_cast<std::int64_t>(from / av_q2d(m_track->stream->time_base)));
    m_track->demuxer->arm();
    AVFormatContext* format = m_track->demuxer->format;
    // A time before the track's first packet has no packet to seek back to in some containers;
    // from the track's start, the samples before the time are dropped as they come.
    const bool sought = av_seek_frame(format, segment.streamIndex, seekTo, AVSEEK_FLAG_BACKWARD) >= 0 ||
                        av_seek_frame(format, segment.streamIndex, INT64_MIN, AVSEEK_FLAG_BACKWARD) >= 0;
    avcodec_flush_buffers(m_track->codec.get());
    // What the resampler held back belongs to the sound before the seek; init empties it and
    // starts its filter afresh, so that the first sample out is the first sample in.
    const bool reset = swr_init(m_track->resampler.get()) >= 0;
    // Sound read from wherever the demuxer stopped, or through a resampler that would not start
    // again, would not be this time's: the segment is silent instead, or for the whole of a track
    // the movie keeps the system clock, as with a track that cannot be decoded.
    if (!sought || !reset)
        return trackRunsOut();
    return true;
}

std::uint64_t AudioPlayer::segmentSamplesLeft() const
{
    if (m_segmentOpenEnded)
        return std::numeric_limits<std::uint64_t>::max();
    return m_segmentLength > m_segmentQueued ? m_segmentLength - m_segmentQueued : 0;
}

bool AudioPlayer::queueSomeAudio(std::uint64_t generation)
{
    if (segmentSamplesLeft() == 0)
        return enterSegment(m_segment + 1, 0);
    if (!m_track) {
        queueSilence(generation);
        return true;
    }
    if (m_frameWaiting)
        return queueDecoded(generation);
    m_track->demuxer->arm();
    if (av_read_frame(m_track->demuxer->format, m_packet.get()) < 0)
        return trackRunsOut();
    const bool ours = m_packet->stream_index == m_track->stream->index;
    if (ours && m_track->runs.landedPast(*m_packet)) {
        av_packet_unref(m_packet.get());
        if (!reopen(*m_track))
            m_track = nullptr; // made up with silence, as a track that ends early is
        return m_track || !m_segmentOpenEnded;
    }
    // The first sound of another run is placed by its time, as a start's first sound is: the
    // pieces' sounds need not meet where their pictures do.
    if (ours && m_track->runs.moveIntoMovie(*m_packet))
        m_segmentPlaced = false;
    const bool sent = ours && avcodec_send_packet(m_track->codec.get(), m_packet.get()) == 0;
    av_packet_unref(m_packet.get());
    return sent ? queueDecoded(generation) : true;
}

bool AudioPlayer::queueDecoded(std::uint64_t generation)
{
    while (m_frameWaiting || avcodec_receive_frame(m_track->codec.get(), m_frame.get()) == 0) {
        const FrameQueued queued = queueFrame(*m_frame, generation);
        // A frame after a gap stays decoded while its silence goes out a piece at a time, as
        // the device plays it; the frames after it wait in the decoder.
        m_frameWaiting = queued == FrameQueued::AfterSilence;
        if (m_frameWaiting)
            return true;
        av_frame_unref(m_frame.get());
        if (queued == FrameQueued::PastTheMovie)
            return trackRunsOut();
    }
    return true;
}

bool AudioPlayer::trackRunsOut()
{
    // A track shorter than its segment is made up with silence.
    if (m_segmentOpenEnded)
        return false;
    m_track = nullptr;
    return true;
}

void AudioPlayer::queueSilence(std::uint64_t generation)
{
    queueSilence(kSilencePieceSamples, generation);
}

void AudioPlayer::queueSilence(std::size_t count, std::uint64_t generation)
{
    count = static_cast<std::size_t>(std::min<std::uint64_t>(segmentSamplesLeft(), count));
    std::vector<std::int16_t> silence(count * static_cast<std::size_t>(m_channels), 0);
    queueSamples(silence.data(), count, generation);
}

std::int64_t AudioPlayer::placementOf(const AVFrame& frame) const
{
    const std::int64_t pts = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
    if (pts == AV_NOPTS_VALUE)
        return 0;
    // What the resampler holds from earlier frames comes out before this frame's samples.
    const double heldSeconds =
        static_cast<double>(swr_get_delay(m_track->resampler.get(), m_sampleRate)) / m_sampleRate;
    const double outSeconds = static_cast<double>(pts) * av_q2d(m_track->stream->time_base) - heldSeconds;
    const double queuedToSeconds = m_segmentFromSeconds + static_cast<double>(m_segmentQueued) / m_sampleRate;
    // Beyond any movie's length either way, so that a damaged timestamp gives a count of samples.
    const double early = std::clamp(queuedToSeconds - outSeconds, -kFarSeconds, kFarSeconds);
    if (m_segmentPlaced && std::abs(early) <= kDriftSeconds)
        return 0;
    if (early > 0)
        return -static_cast<std::int64_t>(std::llround(early * m_sampleRate));
    return -early > kGapSeconds ? static_cast<std::int64_t>(std::llround(-early * m_sampleRate)) : 0;
}

AudioPlayer::FrameQueued AudioPlayer::queueFrame(const AVFrame& frame, std::uint64_t generation)
{
    const std::int64_t placement = placementOf(frame);
    // A track that starts after the picture, or skips a stretch, is silent until its sound; but
    // sound its timestamps place after the movie's end is damage, not sound to wait for.
    if (placement > 0) {
        const double gapEndSeconds =
            m_segmentMovieSeconds + static_cast<double>(m_segmentQueued + static_cast<std::uint64_t>(placement)) / m_sampleRate;
        if (gapEndSeconds >= m_movieSeconds)
            return FrameQueued::PastTheMovie;
        queueSilence(static_cast<std::size_t>(std::min<std::int64_t>(placement, kSilencePieceSamples)), generation);
        return FrameQueued::AfterSilence;
    }
    SwrContext* resampler = m_track->resampler.get();
    // A frame gives at most a second of sound at once; the resampler keeps the input it could not
    // convert yet, which is no bigger than the frame, so that an absurd rate cannot ask for gigabytes.
    const int capacity = std::min(swr_get_out_samples(resampler, frame.nb_samples), m_sampleRate);
    if (capacity <= 0)
        return FrameQueued::Whole;
    // Spare room at the end for the converter's vector code, which may work in whole blocks.
    std::vector<std::int16_t> samples((static_cast<size_t>(capacity) + kSparePerChannel) * static_cast<size_t>(m_channels));
    auto* out = reinterpret_cast<std::uint8_t*>(samples.data());
    const int converted =
        swr_convert(resampler, &out, capacity, const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
    if (converted <= 0)
        return FrameQueued::Whole;
    // After a seek the decoder starts before the wanted time; those samples are dropped.
    const size_t first = placement < 0 ? std::min(static_cast<size_t>(-placement), static_cast<size_t>(converted)) : 0;
    if (queueSamples(samples.data() + first * static_cast<size_t>(m_channels), static_cast<size_t>(converted) - first,
                     generation))
        m_segmentPlaced = true;
    return FrameQueued::Whole;
}

// Under the lock. The device stays paused after a start until enough of its sound is queued or
// the track has given all it has.
void AudioPlayer::playWhenQueued()
{
    const double bytesPerSecond = static_cast<double>(m_sampleRate) * m_channels * kBytesPerSample;
    const bool enough = static_cast<double>(m_bytesQueued) >= bytesPerSecond * kStartQueuedSeconds || m_trackEnded;
    if (m_devicePlaying || !m_running || !enough || m_bytesQueued == 0)
        return;
    SDL_PauseAudioDevice(m_device, 0);
    m_devicePlaying = true;
    m_heardAt = std::chrono::steady_clock::now();
}

bool AudioPlayer::queueSamples(std::int16_t* samples, std::size_t count, std::uint64_t generation)
{
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, segmentSamplesLeft()));
    std::lock_guard lock(m_mutex);
    // Sound decoded for a start that has since been replaced is not played.
    if (generation != m_startGeneration || count == 0)
        return false;
    const double volume = m_volume.load();
    const size_t values = count * static_cast<size_t>(m_channels);
    for (size_t i = 0; i < values; ++i)
        samples[i] = static_cast<std::int16_t>(samples[i] * volume);
    const size_t bytes = values * kBytesPerSample;
    SDL_QueueAudio(m_device, samples, static_cast<Uint32>(bytes));
    m_bytesQueued += bytes;
    playWhenQueued();
    m_segmentQueued += count;
    return true;
}

} // namespace media
