/*
 * Opens a movie with FFmpeg and either reports what its tracks declare or decodes its video into
 * RGB pictures. Both entry points share the opening step and the choice of video track. Decoding
 * feeds that track's packets to a decoder, drains the finished frames after each packet, converts
 * them and passes them to the callback, then flushes the decoder at the end. Failed FFmpeg calls
 * that are checked become FfmpegError, and the owning pointers release everything on the way out.
 */
#include "MovieProbe.h"

#include "FfmpegOutput.h"
#include "PaddedRgb.h"
#include "media/PlainPixelFormat.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace pictures {

namespace {

// Newer libavutil keeps this mark as a bit in flags, older ones in a field of its own.
bool isKeyFrame(const AVFrame* frame)
{
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
    return frame->flags & AV_FRAME_FLAG_KEY;
#else
    return frame->key_frame;
#endif
}

InputContextPtr openMovie(const std::string& path)
{
    AVFormatContext* raw = nullptr;
    checkFfmpeg(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), "cannot open " + path);
    // Ownership starts only after a successful open, because avformat_open_input frees the context
    // itself when it fails.
    InputContextPtr context(raw);
    checkFfmpeg(avformat_find_stream_info(context.get(), nullptr), "cannot read streams of " + path);
    return context;
}

double streamDurationSeconds(const AVStream* stream)
{
    // A track with no stated duration reports 0.0. Otherwise ticks are multiplied by the time
    // base: 180180 ticks of 1/60000 make 3.003 seconds.
    return stream->duration == AV_NOPTS_VALUE ? 0.0 : stream->duration * av_q2d(stream->time_base);
}

CodecContextPtr openDecoder(const AVStream* stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw FfmpegError("no decoder for the video track");
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    // The stream's parameters, including any codec setup data, must be in the context before
    // avcodec_open2 reads them.
    checkFfmpeg(avcodec_parameters_to_context(decoder.get(), stream->codecpar), "decoder parameters");
    decoder->pkt_timebase = stream->time_base;
    checkFfmpeg(avcodec_open2(decoder.get(), codec, nullptr), "cannot open the video decoder");
    return decoder;
}

// Keeps one scaler between frames, so a movie of constant size and format sets it up once.
class RgbConverter {
public:
    RgbImage convert(const AVFrame* frame)
    {
        bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
        const AVPixelFormat source = media::plainFormat(static_cast<AVPixelFormat>(frame->format), fullRange);
        // sws_getCachedContext either returns the context it is given or frees it and makes
        // another, so the owner must let go first; otherwise the old one would be freed twice.
        m_context.reset(sws_getCachedContext(m_context.release(), frame->width, frame->height, source,
                                             frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR,
                                             nullptr, nullptr, nullptr));
        if (!m_context)
            throw FfmpegError("cannot convert decoded frames to RGB");
        const int* coefficients = sws_getCoefficients(frame->colorspace);
        // Set for every frame, because the colour matrix and range are not among the arguments
        // that select the cached context. The output is always full range, and 1 << 16 is 1.0 in
        // fixed point, leaving contrast and saturation as they are.
        sws_setColorspaceDetails(m_context.get(), coefficients, fullRange ? 1 : 0, coefficients, 1, 0,
                                 1 << 16, 1 << 16);
        PaddedRgb rows(frame->width, frame->height);
        sws_scale(m_context.get(), frame->data, frame->linesize, 0, frame->height, rows.planes(), rows.strides());
        return rows.toImage();
    }

private:
    SwsPtr m_context;
};

} // namespace

MovieInfo probeMovie(const std::string& path)
{
    const InputContextPtr context = openMovie(path);
    MovieInfo info;
    const int videoIndex = av_find_best_stream(context.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0)
        throw FfmpegError(path + " has no video track");
    const AVStream* video = context->streams[videoIndex];
    info.videoCodec = avcodec_get_name(video->codecpar->codec_id);
    const char* pixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(video->codecpar->format));
    // The name is null for an unknown format, and a std::string must not be built from null.
    info.pixelFormat = pixelFormat ? pixelFormat : "";
    info.widthPixels = video->codecpar->width;
    info.heightPixels = video->codecpar->height;
    // An unknown rate may arrive with a zero denominator, which Ratio::value turns into 0.0.
    info.frameRate = {video->avg_frame_rate.num, video->avg_frame_rate.den};
    info.frameCount = video->nb_frames;
    info.videoTimescale = video->time_base.den;
    info.videoDurationSeconds = streamDurationSeconds(video);

    const int audioIndex = av_find_best_stream(context.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A movie without sound is no error: hasAudio stays false and the audio fields keep their
    // defaults.
    if (audioIndex >= 0) {
        const AVStream* audio = context->streams[audioIndex];
        info.hasAudio = true;
        info.audioCodec = avcodec_get_name(audio->codecpar->codec_id);
        info.audioSampleRate = audio->codecpar->sample_rate;
        info.audioChannels = audio->codecpar->ch_layout.nb_channels;
        info.audioDurationSeconds = streamDurationSeconds(audio);
    }
    return info;
}

int64_t decodeVideoFrames(const std::string& path, const std::function<void(const DecodedFrame&)>& onFrame)
{
    const InputContextPtr context = openMovie(path);
    const int videoIndex = av_find_best_stream(context.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0)
        throw FfmpegError(path + " has no video track");
    const AVStream* stream = context->streams[videoIndex];
    const CodecContextPtr decoder = openDecoder(stream);
    const PacketPtr packet(av_packet_alloc());
    const FramePtr frame(av_frame_alloc());
    RgbConverter converter;
    int64_t count = 0;

    // Takes frames until the decoder wants more input (EAGAIN) or is fully drained (EOF). One
    // packet may yield no frame or several, and emptying the decoder each time leaves it ready for
    // the next packet.
    auto receiveFrames = [&] {
        while (true) {
            const int result = avcodec_receive_frame(decoder.get(), frame.get());
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return;
            checkFfmpeg(result, "cannot decode a video frame");
            DecodedFrame decoded;
            decoded.index = count++;
            decoded.pts = frame->best_effort_timestamp;
            decoded.timeBase = {stream->time_base.num, stream->time_base.den};
            decoded.keyFrame = isKeyFrame(frame.get());
            decoded.picture = converter.convert(frame.get());
            // The picture is already converted, so the decoder's buffer is given back before the
            // callback runs.
            av_frame_unref(frame.get());
            // The frame is a local of this loop, so a callback that wants to keep it must copy it.
            onFrame(decoded);
        }
    };
    while (av_read_frame(context.get(), packet.get()) >= 0) {
        if (packet->stream_index == videoIndex) {
            const int result = avcodec_send_packet(decoder.get(), packet.get());
            // The decoder holds its own reference to the data by now. Releasing ours before the
            // check keeps the packet reusable for the next read.
            av_packet_unref(packet.get());
            checkFfmpeg(result, "cannot decode a video packet");
            receiveFrames();
        } else {
            av_packet_unref(packet.get());
        }
    }
    // A null packet marks the end of input. Decoders hold frames back to reorder them, so without
    // this flush and the last drain the final frames could be missing from both callback and
    // count.
    checkFfmpeg(avcodec_send_packet(decoder.get(), nullptr), "cannot flush the video decoder");
    receiveFrames();
    return count;
}

} // namespace pictures
