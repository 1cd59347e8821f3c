/*
 * Turns the sound of an edit list into one track of 16-bit PCM, at the sample rate and channel
 * layout of the first segment whose sound can be decoded. next() enters the segments in order, and
 * each adds its exact share of samples to a pending pool, from which packets are cut. Where a
 * source has no sound or runs out early, silence fills the share, so that later segments still
 * start on time. Open tracks are kept by source file, so segments of one file share a demuxer, and
 * entering a segment places it anew.
 */
#include "FlatSound.h"

#include "Decoding.h"
#include "SoundRuns.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace media {

namespace {

// Counted per channel, as the other sample counts in this code are; the movie's last packet may
// hold fewer.
constexpr std::int64_t kPacketSamples = 4096;
// AAC and its kin decode a frame right only after the frame before it, so decoding starts a
// little ahead of a segment; the samples before the segment are dropped.
constexpr double kPrerollSeconds = 0.2;
constexpr int kBytesPerSample = 2;
// Spare room after the converted samples for the converter's vector code, which may store whole
// blocks.
constexpr std::size_t kSparePerChannel = 64;

// A layout of unspecified order gives only a channel count, so the default for that count stands
// in: two channels become stereo. The caller owns the copy and has to uninit it.
AVChannelLayout layoutOf(const AVChannelLayout& layout)
{
    // Must start zeroed, because av_channel_layout_copy first releases what its target holds.
    AVChannelLayout copy{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&copy, layout.nb_channels);
    else
        av_channel_layout_copy(&copy, &layout);
    return copy;
}

} // namespace

struct FlatSound::Track {
    DemuxerPtr demuxer;
    CodecContextPtr codec;
    // Points into the demuxer's format context, so it has to be set again whenever the demuxer is
    // replaced.
    const AVStream* stream = nullptr;
    SoundRuns runs;
};

namespace {

// The source's sound track, ready to decode; a null track where FFmpeg has no decoder for it,
// which plays as silence, as it does in the player.
Result<std::unique_ptr<FlatSound::Track>> openTrack(const MovieSource& source)
{
    auto demuxer = openDemuxer(source.file, std::chrono::steady_clock::now() + kOpenDeadline);
    if (!demuxer.ok())
        return demuxer.error();
    AVFormatContext* format = demuxer.value()->format;
    if (source.audioIndex >= static_cast<int>(format->nb_streams))
        return invalidMovie;
    // Lets the demuxer drop the other streams' packets early; decodeMore() still checks the index
    // of what it reads.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard =
            static_cast<int>(i) == source.audioIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    auto track = std::make_unique<FlatSound::Track>();
    track->stream = format->streams[source.audioIndex];
    track->codec = openDecoder(*track->stream, 1);
    if (!track->codec)
        return std::unique_ptr<FlatSound::Track>{};
    track->runs = SoundRuns(source.table, source.tick, track->stream->time_base);
    track->demuxer = demuxer.take();
    return track;
}

// Reads the track from the file's start with a demuxer of its own; see openSoundDemuxer.
OSErr reopen(FlatSound::Track& track)
{
    auto fresh = openSoundDemuxer(track.demuxer->file, track.stream->index);
    if (!fresh.ok())
        return fresh.error();
    // Read before the old demuxer goes, since track.stream goes with it.
    const int index = track.stream->index;
    track.demuxer = fresh.take();
    track.stream = track.demuxer->format->streams[index];
    return noErr;
}

// Rounds each boundary from the movie's start, so errors do not add up. At 44100 Hz and a time
// scale of 600 a tick is 73.5 samples: three segments of one tick end at 74, 147 and 221, whereas
// rounding each length by itself would give 222.
std::int64_t samplesBefore(const EditList& edits, std::size_t segment, int sampleRate)
{
    return av_rescale(edits.segmentStart(segment), sampleRate, edits.timeScale());
}

} // namespace

FlatSound::FlatSound(const EditList& edits, int sampleRate, const AVChannelLayout& layout)
    : m_edits(edits), m_sampleRate(sampleRate), m_layout(layoutOf(layout)),
      m_parameters(avcodec_parameters_alloc())
{
    // A constructor cannot report a failed allocation; create() checks for it. For stereo at 44100
    // Hz the block is 4 bytes and the bit rate 1,411,200.
    if (m_parameters) {
        m_parameters->codec_type = AVMEDIA_TYPE_AUDIO;
        m_parameters->codec_id = AV_CODEC_ID_PCM_S16LE;
        m_parameters->format = AV_SAMPLE_FMT_S16;
        m_parameters->sample_rate = sampleRate;
        av_channel_layout_copy(&m_parameters->ch_layout, &m_layout);
        m_parameters->bits_per_coded_sample = 8 * kBytesPerSample;
        m_parameters->block_align = kBytesPerSample * m_layout.nb_channels;
        m_parameters->bit_rate = std::int64_t{8} * kBytesPerSample * m_layout.nb_channels * sampleRate;
    }
    m_totalSamples = av_rescale(edits.duration(), sampleRate, edits.timeScale());
}

FlatSound::~FlatSound()
{
    av_channel_layout_uninit(&m_layout);
    avcodec_parameters_free(&m_parameters);
}

// The output format is that of the first sound that can be decoded, and later sources are
// converted to it. A null result without an error means that the movie has no such sound.
Result<std::unique_ptr<FlatSound>> FlatSound::create(const EditList& edits)
{
    for (const Segment& segment : edits.segments()) {
        if (segment.source->audioIndex < 0)
            continue;
        auto track = openTrack(*segment.source);
        if (!track.ok())
            return track.error();
        if (!track.value())
            continue;
        const AVCodecContext& codec = *track.value()->codec;
        std::unique_ptr<FlatSound> sound(new FlatSound(edits, codec.sample_rate, codec.ch_layout));
        if (!sound->m_parameters || !sound->m_frame || !sound->m_packet)
            return memFullErr;
        // The track opened for probing is kept, so entering its segment does not open the file
        // again.
        sound->m_tracks.emplace(segment.source->file.get(), track.take());
        return sound;
    }
    return std::unique_ptr<FlatSound>{};
}

// A null track is stored as well, so a source without a decoder is opened here only once. The map
// owns the track; callers borrow the pointer.
Result<FlatSound::Track*> FlatSound::trackOf(const MovieSource& source)
{
    auto found = m_tracks.find(source.file.get());
    if (found == m_tracks.end()) {
        auto track = openTrack(source);
        if (!track.ok())
            return track.error();
        found = m_tracks.emplace(source.file.get(), track.take()).first;
    }
    return found->second.get();
}

OSErr FlatSound::enterSegment(std::size_t index)
{
    const std::vector<Segment>& segments = m_edits.segments();
    m_nextSegment = index + 1;
    // For the last segment this asks for the start of the one after it, which has to be the
    // movie's end.
    m_segmentLeft =
        samplesBefore(m_edits, index + 1, m_sampleRate) - samplesBefore(m_edits, index, m_sampleRate);
    const Segment& segment = segments[index];
    m_track = nullptr;
    m_resampler.reset();
    // -1 means that no frame of this segment has been seen yet; convert() sets the position from
    // the first one.
    m_inputPosition = -1;
    m_sourceEnded = false;
    m_runStarts = false;
    if (segment.source->audioIndex < 0 || m_segmentLeft == 0)
        return noErr;
    auto track = trackOf(*segment.source);
    if (!track.ok())
        return track.error();
    m_track = track.value();
    if (!m_track)
        return noErr;
    const double fromSeconds = segment.source->mediaSecondsOf(segment.mediaStart);
    // Counted in samples at the source's own rate from its media start: a segment that begins 2.5
    // s in at 48000 Hz skips 120000 samples.
    m_skipInput = std::llround(fromSeconds * m_track->codec->sample_rate);
    // In stream ticks, and possibly negative near the file's start. With a time base of 1/48000,
    // 2.5 s less the preroll is tick 110400.
    std::int64_t seekTo = std::llround((fromSeconds - kPrerollSeconds) / av_q2d(m_track->stream->time_base));
    if (m_track->runs.restarts()) {
        if (const OSErr reopened = reopen(*m_track); reopened != noErr)
            return reopened;
        seekTo = m_track->runs.seekTimeFor(seekTo);
    }
    m_track->demuxer->arm();
    m_track->demuxer->clearError();
    // Landing at or before the target keeps the preroll whole. Where there is no such point, the
    // second seek asks for the earliest one.
    if (av_seek_frame(m_track->demuxer->format, m_track->stream->index, seekTo, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(m_track->demuxer->format, m_track->stream->index, INT64_MIN, AVSEEK_FLAG_BACKWARD);
    // A flushed AAC decoder keeps the window shape of the frame it last decoded, so that the
    // first frame after the flush comes out unlike the same frame decoded from the start.
    m_track->codec = openDecoder(*m_track->stream, 1);
    return m_track->codec ? noErr : memFullErr;
}

// Expects interleaved samples, with the count per channel. Cutting at m_segmentLeft keeps a source
// that runs long from delaying the segments after it.
void FlatSound::keep(const std::int16_t* samples, std::int64_t count)
{
    const std::int64_t taken = std::min(count, m_segmentLeft);
    const auto channels = static_cast<std::size_t>(m_layout.nb_channels);
    m_pending.insert(m_pending.end(), samples, samples + static_cast<std::size_t>(taken) * channels);
    m_segmentLeft -= taken;
}

// Only a segment's first frame, or the first of a new run, takes its position from its timestamp;
// after that samples are counted, so rounding in the stamps opens no gaps. If a segment's first
// frame has no stamp, it is taken to begin right at the segment's start.
void FlatSound::convert(const AVFrame& frame)
{
    const std::int64_t stamped = frame.pts == AV_NOPTS_VALUE
                                     ? -1
                                     : std::llround(static_cast<double>(frame.pts) *
                                                    av_q2d(m_track->stream->time_base) * frame.sample_rate);
    if (m_inputPosition < 0)
        m_inputPosition = stamped < 0 ? m_skipInput : stamped;
    else if (std::exchange(m_runStarts, false) && stamped >= 0)
        placeRun(stamped, frame.sample_rate);
    // With a skip of 120000 and a position of 119500, a frame of 1024 samples loses 500 and keeps
    // 524. Once the position has passed the skip, the clamp gives 0.
    const std::int64_t dropped = std::clamp<std::int64_t>(m_skipInput - m_inputPosition, 0, frame.nb_samples);
    m_inputPosition += frame.nb_samples;
    if (dropped == frame.nb_samples)
        return;
    // Built from the first frame that is kept, so it uses the format the decoder really delivers.
    if (!m_resampler) {
        SwrContext* made = nullptr;
        AVChannelLayout input = layoutOf(frame.ch_layout);
        swr_alloc_set_opts2(&made, &m_layout, AV_SAMPLE_FMT_S16, m_sampleRate, &input,
                            static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&input);
        m_resampler.reset(made);
        if (!m_resampler || swr_init(m_resampler.get()) < 0) {
            m_resampler.reset();
            // The frame is lost, but its share of the segment is later filled with silence.
            return;
        }
    }
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int planes = planar ? frame.ch_layout.nb_channels : 1;
    // Packed audio holds all channels in one plane, planar audio one in each. Skipping 500 float
    // samples of stereo means 4000 bytes packed, or 2000 in each plane.
    const std::size_t skipBytes = static_cast<std::size_t>(dropped) *
                                  static_cast<std::size_t>(av_get_bytes_per_sample(format)) *
                                  static_cast<std::size_t>(planar ? 1 : frame.ch_layout.nb_channels);
    std::vector<const std::uint8_t*> input(static_cast<std::size_t>(planes));
    for (int i = 0; i < planes; ++i)
        input[static_cast<std::size_t>(i)] = frame.extended_data[i] + skipBytes;
    const int inputCount = frame.nb_samples - static_cast<int>(dropped);
    const int capacity = std::max(swr_get_out_samples(m_resampler.get(), inputCount), 0);
    std::vector<std::int16_t> output((static_cast<std::size_t>(capacity) + kSparePerChannel) *
                                     static_cast<std::size_t>(m_layout.nb_channels));
    auto* out = reinterpret_cast<std::uint8_t*>(output.data());
    const int made = swr_convert(m_resampler.get(), &out, capacity, input.data(), inputCount);
    if (made > 0)
        keep(output.data(), made);
}

// Where the picture's timestamps restart, the sound of the next run starts where its own times
// put it, not where the run before ended: what overlaps the sound already kept is dropped, and a
// gap before it is silence.
void FlatSound::placeRun(std::int64_t stamped, int inputRate)
{
    // The source position up to which sound is settled; during the preroll that is the segment's
    // start, as nothing before it is wanted.
    const std::int64_t keptTo = std::max(m_inputPosition, m_skipInput);
    if (stamped > keptTo) {
        // A gap of 4800 samples at 48000 Hz becomes 4410 at 44100 Hz. The segment's remainder caps
        // it, so a far-off stamp cannot ask for a huge buffer.
        const std::int64_t gap = std::min(av_rescale(stamped - keptTo, m_sampleRate, inputRate), m_segmentLeft);
        const std::vector<std::int16_t> silence(static_cast<std::size_t>(gap * m_layout.nb_channels), 0);
        keep(silence.data(), gap);
    }
    // An overlap is left for convert() to drop: sound kept to 96000 and a run stamped 95000 make
    // it skip 1000 samples.
    m_skipInput = keptTo;
    m_inputPosition = stamped;
}

// Takes one step, which may add no samples at all, and returns false only when the segment is
// already full. next() therefore looks at m_segmentLeft and the pool, not at the value.
Result<bool> FlatSound::decodeMore()
{
    if (m_segmentLeft == 0)
        return false;
    if (!m_track || m_sourceEnded) {
        // A source without sound, or one whose sound ends before its picture: silence.
        const std::vector<std::int16_t> silence(
            static_cast<std::size_t>(std::min(m_segmentLeft, kPacketSamples) * m_layout.nb_channels), 0);
        keep(silence.data(), std::min(m_segmentLeft, kPacketSamples));
        return true;
    }
    m_track->demuxer->arm();
    const int read = av_read_frame(m_track->demuxer->format, m_packet.get());
    if (read < 0 && read != AVERROR_EOF)
        return readErr;
    if (read >= 0 && m_packet->stream_index != m_track->stream->index) {
        av_packet_unref(m_packet.get());
        return true;
    }
    if (read >= 0 && m_track->runs.landedPast(*m_packet)) {
        av_packet_unref(m_packet.get());
        return reopen(*m_track) == noErr ? Result<bool>(true) : Result<bool>(readErr);
    }
    // moveIntoMovie() stands first so that it runs for every packet. The old flag is kept because
    // a packet may give no frame at once, and the mark must last until convert() uses it.
    if (read >= 0)
        m_runStarts = m_track->runs.moveIntoMovie(*m_packet) || m_runStarts;
    // A damaged packet loses its own sound only; the end drains the decoder.
    avcodec_send_packet(m_track->codec.get(), read >= 0 ? m_packet.get() : nullptr);
    av_packet_unref(m_packet.get());
    // Taking every ready frame leaves the decoder free to accept the next packet.
    while (avcodec_receive_frame(m_track->codec.get(), m_frame.get()) == 0) {
        convert(*m_frame);
        av_frame_unref(m_frame.get());
    }
    if (read == AVERROR_EOF) {
        // From here on the segment gets silence; the drained decoder is not fed again, and
        // entering a segment opens a new one.
        m_sourceEnded = true;
        if (m_resampler) {
            // What the resampler still holds is the end of the sound.
            std::vector<std::int16_t> tail((static_cast<std::size_t>(m_sampleRate) + kSparePerChannel) *
                                           static_cast<std::size_t>(m_layout.nb_channels));
            auto* out = reinterpret_cast<std::uint8_t*>(tail.data());
            const int made = swr_convert(m_resampler.get(), &out, m_sampleRate, nullptr, 0);
            if (made > 0)
                keep(tail.data(), made);
        }
    }
    return true;
}

Result<PacketPtr> FlatSound::next()
{
    const auto channels = static_cast<std::size_t>(m_layout.nb_channels);
    const std::size_t wanted = static_cast<std::size_t>(kPacketSamples) * channels;
    // The pool carries over from one segment to the next, so packets need not end at segment
    // borders.
    while (m_pending.size() < wanted) {
        if (m_segmentLeft == 0) {
            if (m_nextSegment >= m_edits.segments().size())
                break;
            if (const OSErr entered = enterSegment(m_nextSegment); entered != noErr)
                return entered;
            // A segment whose share rounds to no samples is passed over here.
            continue;
        }
        auto more = decodeMore();
        if (!more.ok())
            return more.error();
    }
    if (m_pending.empty())
        return PacketPtr{};
    // Only the movie's end gives a short packet: 10000 samples leave as 4096, 4096 and 1808.
    const std::size_t values = std::min(m_pending.size(), wanted);
    PacketPtr packet = makePacket();
    if (!packet || av_new_packet(packet.get(), static_cast<int>(values * kBytesPerSample)) < 0)
        return memFullErr;
    std::memcpy(packet->data, m_pending.data(), values * kBytesPerSample);
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(values));
    const auto count = static_cast<std::int64_t>(values / channels);
    // Stamps count samples from the movie's start, so full packets begin at 0, 4096, 8192 and so
    // on.
    packet->pts = packet->dts = m_written;
    packet->duration = count;
    packet->flags |= AV_PKT_FLAG_KEY;
    m_written += count;
    return packet;
}

} // namespace media
