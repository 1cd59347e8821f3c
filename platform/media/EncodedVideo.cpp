/*
 * Builds one H.264 stream by pulling: next() hands out finished packets and, when none is left,
 * encodes one more shot, which means decoding the source frame, scaling it, copying it onto a
 * shared canvas and sending that canvas to the encoder. The list of shots is laid out once, before
 * the encoder opens, so times and durations are settled before a frame is decoded. The canvas
 * outlives each shot, so a shot whose source yields no frame repeats the picture before it.
 * edits() is complete only after the first packet has come out, because the shift it adds is
 * learned from that packet.
 */
#include "EncodedVideo.h"

#include "PlainPixelFormat.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>

namespace media {

namespace {

constexpr int kLeastTrackScale = 10000;
constexpr int kDecodeAhead = 16;
// High quality at a speed well above real time for the sizes a movie has.
constexpr const char* kPreset = "faster";
// On x264's scale a lower number means better quality and a larger file.
constexpr const char* kConstantRateFactor = "16";

// Doubling keeps the result a whole multiple of the movie's scale, which schedule() relies on when
// it divides one by the other. A scale of 600 goes through 1200, 2400, 4800 and 9600 to 19200.
AVRational trackTimeBase(TimeScale movieScale)
{
    std::int64_t scale = movieScale;
    while (scale < kLeastTrackScale && scale * 2 <= INT32_MAX)
        scale *= 2;
    return {1, static_cast<int>(scale)};
}

// The average rate of the first source with at least two frames and a positive length: 240 frames
// over 10 s give 24/1. Where no source qualifies, 0/1 tells the encoder that the rate is unknown.
AVRational frameRateOf(const EditList& edits)
{
    for (const Segment& segment : edits.segments()) {
        const MovieSource& source = *segment.source;
        if (!source.hasPicture() || source.table->frameCount() < 2)
            continue;
        const double seconds =
            static_cast<double>(source.table->endPts() - source.table->pts(0)) * av_q2d(source.tick);
        if (seconds > 0)
            return av_d2q(source.table->frameCount() / seconds, 1'000'000);
    }
    return {0, 1};
}

void fillBlack(AVFrame& frame)
{
    // av_image_fill_black takes ptrdiff_t line sizes while AVFrame holds ints, so they are copied
    // over.
    const ptrdiff_t lines[4] = {frame.linesize[0], frame.linesize[1], frame.linesize[2], frame.linesize[3]};
    av_image_fill_black(frame.data, lines, static_cast<AVPixelFormat>(frame.format), AVCOL_RANGE_MPEG,
                        frame.width, frame.height);
}

FramePtr pictureFrame(int width, int height, AVPixelFormat format)
{
    FramePtr frame = makeFrame();
    if (!frame)
        return nullptr;
    frame->width = width;
    frame->height = height;
    frame->format = format;
    // The buffer's size follows from the three fields above, so they must be set first; 0 leaves
    // the alignment to FFmpeg.
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    return frame;
}

} // namespace

EncodedVideo::EncodedVideo(const EditList& edits)
    : m_edits(edits), m_timeBase(trackTimeBase(edits.timeScale())), m_parameters(avcodec_parameters_alloc())
{
}

EncodedVideo::~EncodedVideo()
{
    avcodec_parameters_free(&m_parameters);
}

Result<std::unique_ptr<EncodedVideo>> EncodedVideo::create(const EditList& edits)
{
    std::unique_ptr<EncodedVideo> video(new EncodedVideo(edits));
    const QSize box = edits.box();
    if (box.isEmpty())
        return badImageDescription;
    video->m_format = box.width() % 2 || box.height() % 2 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    video->m_canvas = pictureFrame(box.width(), box.height(), video->m_format);
    if (!video->m_parameters || !video->m_canvas)
        return memFullErr;
    fillBlack(*video->m_canvas);
    video->schedule();
    // The encoder takes its size from the canvas and its pixel format from m_format, so both must
    // be settled by now.
    if (const OSErr opened = video->openEncoder(); opened != noErr)
        return opened;
    return video;
}

// Places the frames on the movie's time line in track ticks, then derives each duration from the
// start of the next shot. A segment without a picture therefore adds no shot of its own after the
// first; it only lengthens the one before it.
void EncodedVideo::schedule()
{
    // The division is exact: a track scale of 19200 over a movie scale of 600 gives 32 track ticks
    // for each movie tick.
    const std::int64_t perMovieTick = m_timeBase.den / m_edits.timeScale();
    const std::vector<Segment>& segments = m_edits.segments();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        const std::int64_t start = m_edits.segmentStart(i) * perMovieTick;
        if (!segment.source->hasPicture()) {
            if (m_shots.empty())
                m_shots.push_back(Shot{i, -1, 0, 0});
            continue;
        }
        for (int frame = segment.firstFrame(); frame < segment.endFrame(); ++frame) {
            // A frame that starts where its segment ends (a last frame whose length its file
            // does not give) lasts no time in the movie.
            if (m_edits.offsetInSegment(i, segment.source->table->pts(frame)) >= m_edits.segmentDuration(i))
                continue;
            // The result is rounded to the nearest track tick: 1001 ticks of 1/24000 s are 800.8
            // ticks of 1/19200 s, so 801. A segment starting at movie tick 300, with 32 track
            // ticks each, puts that frame at 9600 + 801 = 10401.
            std::int64_t time = start + av_rescale_q(segment.source->table->pts(frame) - segment.mediaStart,
                                                     segment.source->tick, m_timeBase);
            // A coarse movie time scale must not make two frames one.
            if (!m_shots.empty())
                time = std::max(time, m_shots.back().time + 1);
            m_shots.push_back(Shot{i, frame, time, 0});
        }
    }
    // No segment gave a shot, so one black shot covers the whole movie; edits() and encodeNext()
    // can count on the list not being empty.
    if (m_shots.empty())
        m_shots.push_back(Shot{0, -1, 0, 0});
    const std::int64_t end = static_cast<std::int64_t>(m_edits.duration()) * perMovieTick;
    for (std::size_t i = 0; i < m_shots.size(); ++i) {
        const std::int64_t until = i + 1 < m_shots.size() ? m_shots[i + 1].time : end;
        // The rule that moves a shot at least one tick past the last can push the final one up to
        // the movie's end or beyond, so the length is held at 1 or more.
        m_shots[i].duration = std::max<std::int64_t>(until - m_shots[i].time, 1);
        // Shot times strictly increase, so no two shots share a key.
        m_durations[m_shots[i].time] = m_shots[i].duration;
    }
}

OSErr EncodedVideo::openEncoder()
{
    // libx264 is asked for by name because the private options set below are its own; another
    // H.264 encoder serves only where it is absent.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return badImageDescription;
    m_encoder.reset(avcodec_alloc_context3(codec));
    if (!m_encoder)
        return memFullErr;
    AVCodecContext& encoder = *m_encoder;
    encoder.width = m_canvas->width;
    encoder.height = m_canvas->height;
    encoder.pix_fmt = m_format;
    encoder.time_base = m_timeBase;
    encoder.framerate = frameRateOf(m_edits);
    encoder.sample_aspect_ratio = {1, 1};
    // Range and matrix must agree with what draw() converts to, limited range and ITU-R 601;
    // change them together or players will show wrong colours.
    encoder.color_range = AVCOL_RANGE_MPEG;
    encoder.colorspace = AVCOL_SPC_SMPTE170M;
    // The mov muxer writes the parameter sets into the sample description.
    encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(encoder.priv_data, "preset", kPreset, 0);
    av_opt_set(encoder.priv_data, "crf", kConstantRateFactor, 0);
    // The frames keep their own times either way; without this x264 gives its time base as the
    // stream's frame rate, and FFmpeg's demuxer then leaves the packets of a movie with B-frames
    // without durations, so that a reader (the toolbox's frame table too) cannot tell how long
    // the last frame lasts.
    av_opt_set(encoder.priv_data, "x264-params", "force-cfr=1", 0);
    // The parameters are copied after opening because the encoder makes its parameter sets only
    // then.
    if (avcodec_open2(&encoder, codec, nullptr) < 0 ||
        avcodec_parameters_from_context(m_parameters, &encoder) < 0)
        return badImageDescription;
    return noErr;
}

// Keeps one decoder at a time and opens a new one whenever the segment changes. An empty frame
// returned without an error tells encodeNext() to leave the canvas as it is.
Result<SharedFrame> EncodedVideo::decodedFrame(const Shot& shot)
{
    const MovieSource& source = *m_edits.segments()[shot.segment].source;
    if (shot.segment != m_decoderSegment) {
        m_decoder.reset();
        m_decoderSegment = shot.segment;
        auto demuxer = openDemuxer(source.file, std::chrono::steady_clock::now() + kOpenDeadline);
        if (!demuxer.ok())
            return demuxer.error();
        auto decoder = VideoDecoder::create(demuxer.take(), source.videoIndex, source.table);
        if (!decoder.ok())
            return decoder.error();
        m_decoder = decoder.take();
    }
    m_decoder->want(shot.frame, kDecodeAhead, 0);
    SharedFrame frame = m_decoder->waitFor(shot.frame, kReadDeadline);
    // A frame the source cannot produce leaves the one before it showing, as in the player;
    // a read that does not come back in time fails the whole movie.
    if (!frame && !m_decoder->unavailable(shot.frame))
        return readErr;
    return frame;
}

OSErr EncodedVideo::draw(const AVFrame& frame, const MovieSource& source)
{
    // The display size can differ from the stored one: 720x480 pixels shown at 640x480 are scaled
    // to that width here. The limits below keep the copy inside the canvas.
    const QSize shown = source.displaySize.isEmpty() ? QSize(frame.width, frame.height) : source.displaySize;
    const int width = std::min(shown.width(), m_canvas->width);
    const int height = std::min(shown.height(), m_canvas->height);
    bool fullRange = frame.color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat format = plainFormat(static_cast<AVPixelFormat>(frame.format), fullRange);
    // sws_getCachedContext either reuses the context it is given or frees it and makes another, so
    // ownership is released to it and the result taken back. Holding on to the old pointer could
    // free it twice.
    m_scaler.reset(sws_getCachedContext(m_scaler.release(), frame.width, frame.height, format, width, height,
                                        m_format, SWS_BICUBIC, nullptr, nullptr, nullptr));
    // The picture is scaled on its own and then copied in, because swscale writes whole blocks
    // past a row's last pixel, which would show beside a picture narrower than the box.
    FramePtr picture = pictureFrame(width, height, m_format);
    // The encoder may still hold a reference to the canvas it was last sent. Making it writable
    // gives the canvas its own buffer in that case, so that drawing does not alter a picture
    // waiting to be encoded.
    if (!m_scaler || !picture || av_frame_make_writable(m_canvas.get()) < 0)
        return memFullErr;
    // Without the source's matrix and range the save's colours would be wrong; the save fails.
    if (sws_setColorspaceDetails(m_scaler.get(), sws_getCoefficients(frame.colorspace), fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_ITU601), 0, 0, 1 << 16, 1 << 16) < 0)
        return memFullErr;
    sws_scale(m_scaler.get(), frame.data, frame.linesize, 0, frame.height, picture->data, picture->linesize);
    // Clears what a larger picture before this one left outside the new picture's area.
    fillBlack(*m_canvas);
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(m_format);
    for (int plane = 0; plane < 3; ++plane) {
        const int shiftX = plane == 0 ? 0 : layout->log2_chroma_w;
        const int shiftY = plane == 0 ? 0 : layout->log2_chroma_h;
        // Both formats use one byte per sample, so the shifted width is also the byte count.
        // Rounding up keeps the last chroma column of an odd width: 321 pixels have 161 chroma
        // samples in 4:2:0.
        av_image_copy_plane(m_canvas->data[plane], m_canvas->linesize[plane], picture->data[plane],
                            picture->linesize[plane], AV_CEIL_RSHIFT(width, shiftX),
                            AV_CEIL_RSHIFT(height, shiftY));
    }
    return noErr;
}

// One call sends one shot and collects whatever packets are ready, which may be none while the
// encoder looks ahead.
OSErr EncodedVideo::encodeNext()
{
    if (m_nextShot == m_shots.size()) {
        // A null frame starts the drain; receivePackets() then reads to the end of the stream and
        // sets m_ended.
        avcodec_send_frame(m_encoder.get(), nullptr);
        return receivePackets();
    }
    const Shot& shot = m_shots[m_nextShot++];
    if (shot.frame >= 0) {
        auto frame = decodedFrame(shot);
        if (!frame.ok())
            return frame.error();
        if (frame.value())
            if (const OSErr drawn = draw(*frame.value(), *m_edits.segments()[shot.segment].source);
                drawn != noErr)
                return drawn;
    } else {
        if (av_frame_make_writable(m_canvas.get()) < 0)
            return memFullErr;
        fillBlack(*m_canvas);
    }
    m_canvas->pts = shot.time;
    if (avcodec_send_frame(m_encoder.get(), m_canvas.get()) < 0)
        return badImageDescription;
    return receivePackets();
}

OSErr EncodedVideo::receivePackets()
{
    for (;;) {
        PacketPtr packet = makePacket();
        if (!packet)
            return memFullErr;
        const int got = avcodec_receive_packet(m_encoder.get(), packet.get());
        if (got == AVERROR(EAGAIN))
            return noErr;
        if (got == AVERROR_EOF) {
            m_ended = true;
            return noErr;
        }
        if (got < 0)
            return badImageDescription;
        if (!m_haveFirstDts) {
            // With B-frames the first decode time lies before the first picture. If that packet
            // has pts 0 and dts -1600, the shift is 1600 and it leaves with pts 1600 and dts 0.
            m_shift = -packet->dts;
            m_haveFirstDts = true;
        }
        // The map is keyed by the times before the shift, so the lookup must come before pts is
        // moved.
        const auto duration = m_durations.find(packet->pts);
        packet->duration = duration != m_durations.end() ? duration->second : 1;
        packet->pts += m_shift;
        packet->dts += m_shift;
        m_ready.push_back(std::move(packet));
    }
}

Result<PacketPtr> EncodedVideo::next()
{
    // Several shots may go in before a packet comes out, hence a loop. An empty packet without an
    // error marks the end, and m_ended keeps a drained encoder from being fed again.
    while (m_readyAt == m_ready.size()) {
        m_ready.clear();
        m_readyAt = 0;
        if (m_ended)
            return PacketPtr{};
        if (const OSErr encoded = encodeNext(); encoded != noErr)
            return encoded;
    }
    return std::move(m_ready[m_readyAt++]);
}

std::vector<TrackEdit> EncodedVideo::edits() const
{
    // The track plays from its first picture, not from 0: with a shift of 1600 and a first shot at
    // 0, the edit starts at 1600.
    return {TrackEdit{m_shots.front().time + m_shift, m_edits.duration()}};
}

} // namespace media
