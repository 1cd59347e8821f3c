#include "PartEncoder.h"

#include "AvcBitstream.h"
#include "Decoding.h"
#include "PictureReader.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <map>
#include <string>

namespace media {

namespace {

// The fastest preset: a split group is a second or two of the movie, and at this rate factor its
// frames are within a few steps of the source's decoded ones (above 50 dB) at some more bytes
// than a slower preset would take; the save stays close to a plain copy.
constexpr const char* kPreset = "ultrafast";
constexpr const char* kConstantRateFactor = "14";

// The source's frame rate as its stream gives it, or as its frames average out.
AVRational frameRateOf(const AVStream& stream, const FrameTable& table)
{
    if (stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0)
        return stream.avg_frame_rate;
    const double seconds = static_cast<double>(table.endPts() - table.pts(0)) * av_q2d(stream.time_base);
    return seconds > 0 ? av_d2q(table.frameCount() / seconds, 1'000'000) : AVRational{30, 1};
}

class PartEncoder {
public:
    PartEncoder(const EditList& edits, const CutPart& part, PartEncoding encoding);
    Result<std::vector<PacketPtr>> run();

private:
    OSErr decodeFrom(PictureReader& reader, Result<PacketPtr> packet);
    OSErr takeFrames();
    OSErr openEncoder(const AVFrame& frame);
    OSErr encode(AVFrame* frame);
    std::int64_t toTrack(std::int64_t ticks) const { return av_rescale_q(ticks, m_source.tick, m_timeBase); }
    bool done() const { return m_next == m_part.endFrame; }

    const Segment& m_segment;
    const MovieSource& m_source;
    const FrameTable& m_table;
    CutPart m_part;
    AVRational m_timeBase;
    int m_threads;
    AVRational m_frameRate{0, 1};
    int m_lengthBytes = 0;
    CodecContextPtr m_decoder;
    CodecContextPtr m_encoder;
    FramePtr m_frame = makeFrame();
    int m_next = 0;                                   // the next frame of the part to encode
    std::map<std::int64_t, std::int64_t> m_durations; // by presentation time in track ticks
    std::vector<PacketPtr> m_packets;
};

PartEncoder::PartEncoder(const EditList& edits, const CutPart& part, PartEncoding encoding)
    : m_segment(edits.segments()[part.segment]), m_source(*m_segment.source), m_table(*m_source.table),
      m_part(part), m_timeBase(encoding.trackTimeBase), m_threads(encoding.threads), m_next(part.firstFrame)
{
    for (int frame = part.firstFrame; frame < part.endFrame; ++frame) {
        const std::int64_t end = std::min(
            frame + 1 < m_table.frameCount() ? m_table.pts(frame + 1) : m_table.endPts(), m_segment.mediaEnd);
        m_durations[toTrack(m_table.pts(frame))] =
            std::max<std::int64_t>(toTrack(end) - toTrack(m_table.pts(frame)), 1);
    }
}

Result<std::vector<PacketPtr>> PartEncoder::run()
{
    auto reader = PictureReader::open(m_source);
    if (!reader.ok())
        return reader.error();
    m_lengthBytes = avcLengthBytes(reader.value()->parameters());
    m_frameRate = frameRateOf(reader.value()->stream(), m_table);
    m_decoder = openDecoder(reader.value()->stream(), m_threads);
    if (!m_decoder || m_lengthBytes == 0 || !m_frame)
        return badImageDescription;
    if (const OSErr decoded =
            decodeFrom(*reader.value(), reader.value()->seekTo(m_table.keyPointFor(m_part.firstFrame)));
        decoded != noErr)
        return decoded;
    if (!done())
        return readErr;
    if (const OSErr flushed = encode(nullptr); flushed != noErr)
        return flushed;
    if (m_packets.empty() || !isKey(*m_packets.front()))
        return badImageDescription;
    return std::move(m_packets);
}

OSErr PartEncoder::decodeFrom(PictureReader& reader, Result<PacketPtr> packet)
{
    while (!done()) {
        if (!packet.ok())
            return packet.error();
        // Frames before the part that no other picture refers to need no decoding.
        if (packet.value() && packet.value()->pts < m_table.pts(m_part.firstFrame) &&
            isDisposable(*packet.value(), m_lengthBytes)) {
            bool restarted = false;
            packet = reader.read(restarted);
            continue;
        }
        // A null packet is the source's end: what the decoder still holds comes out.
        int sent = avcodec_send_packet(m_decoder.get(), packet.value().get());
        if (const OSErr taken = takeFrames(); taken != noErr)
            return taken;
        if (sent == AVERROR(EAGAIN))
            sent = avcodec_send_packet(m_decoder.get(), packet.value().get());
        // A damaged sample loses its own frame only, which the count of frames then tells.
        if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR_EOF)
            return readErr;
        if (const OSErr taken = takeFrames(); taken != noErr)
            return taken;
        if (!packet.value())
            return noErr;
        bool restarted = false;
        packet = reader.read(restarted);
    }
    return noErr;
}

// Encodes the decoded frames that are the part's next ones; the frames before the part (from its
// group's keyframe on) are only decoded.
OSErr PartEncoder::takeFrames()
{
    for (;;) {
        const int got = avcodec_receive_frame(m_decoder.get(), m_frame.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return noErr;
        if (got < 0)
            return readErr;
        const std::int64_t pts = m_frame->best_effort_timestamp;
        if (!done() && pts == m_table.pts(m_next)) {
            ++m_next;
            m_frame->pts = toTrack(pts);
            m_frame->pict_type = AV_PICTURE_TYPE_NONE;
            if (const OSErr encoded = encode(m_frame.get()); encoded != noErr)
                return encoded;
        }
        av_frame_unref(m_frame.get());
    }
}

OSErr PartEncoder::openEncoder(const AVFrame& frame)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return badImageDescription;
    m_encoder.reset(avcodec_alloc_context3(codec));
    if (!m_encoder)
        return memFullErr;
    AVCodecContext& encoder = *m_encoder;
    encoder.width = frame.width;
    encoder.height = frame.height;
    encoder.pix_fmt = static_cast<AVPixelFormat>(frame.format);
    encoder.sample_aspect_ratio = m_decoder->sample_aspect_ratio;
    encoder.color_range = frame.color_range;
    encoder.colorspace = frame.colorspace;
    encoder.color_primaries = frame.color_primaries;
    encoder.color_trc = frame.color_trc;
    encoder.chroma_sample_location = m_decoder->chroma_sample_location;
    encoder.time_base = m_timeBase;
    encoder.framerate = m_frameRate;
    encoder.thread_count = m_threads;
    // One group for the whole part, and no B-frames: its decode order is its display order, so
    // its pictures need no lead beyond the one the copied groups have.
    encoder.max_b_frames = 0;
    encoder.gop_size = m_part.endFrame - m_part.firstFrame + 1;
    av_opt_set(encoder.priv_data, "preset", kPreset, 0);
    av_opt_set(encoder.priv_data, "crf", kConstantRateFactor, 0);
    // force-cfr: the frames keep their own times either way; without it x264 gives its time base
    // as the stream's frame rate, and FFmpeg's demuxer then leaves the packets of a movie with
    // B-frames without durations, so that a reader cannot tell how long the last frame lasts.
    av_opt_set(encoder.priv_data, "x264-params", "scenecut=0:open-gop=0:force-cfr=1", 0);
    // Without a global header, x264 repeats its parameter sets in the part's first sample.
    if (avcodec_open2(&encoder, codec, nullptr) < 0)
        return badImageDescription;
    return noErr;
}

OSErr PartEncoder::encode(AVFrame* frame)
{
    if (frame && !m_encoder)
        if (const OSErr opened = openEncoder(*frame); opened != noErr)
            return opened;
    if (!m_encoder || avcodec_send_frame(m_encoder.get(), frame) < 0)
        return badImageDescription;
    for (;;) {
        PacketPtr packet = makePacket();
        if (!packet)
            return memFullErr;
        const int got = avcodec_receive_packet(m_encoder.get(), packet.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return noErr;
        if (got < 0)
            return badImageDescription;
        if (!toLengthPrefixed(*packet, m_lengthBytes))
            return memFullErr;
        const auto duration = m_durations.find(packet->pts);
        packet->duration = duration != m_durations.end() ? duration->second : 1;
        packet->dts = AV_NOPTS_VALUE;
        m_packets.push_back(std::move(packet));
    }
}

} // namespace

Result<std::vector<PacketPtr>> encodePart(const EditList& edits, const CutPart& part, PartEncoding encoding)
{
    return PartEncoder(edits, part, encoding).run();
}

} // namespace media
