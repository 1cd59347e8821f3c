#include "VideoEncoder.h"

#include "pictures/PaddedRgb.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <string>

namespace mkmovie {

using pictures::checkFfmpeg;
using pictures::FfmpegError;

namespace {

struct CodecSetup {
    const char* encoderName;
    AVPixelFormat pixelFormat;
};

CodecSetup codecSetup(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::H264:
        return {"libx264", AV_PIX_FMT_YUV420P};
    case VideoCodec::Mjpeg:
        // The JPEG variant of 4:2:0 tells the encoder to use the full range of values, as JPEG does.
        return {"mjpeg", AV_PIX_FMT_YUVJ420P};
    case VideoCodec::ProRes:
        return {"prores_ks", AV_PIX_FMT_YUV422P10LE};
    case VideoCodec::Png:
        return {"png", AV_PIX_FMT_RGB24};
    case VideoCodec::Raw:
        // QuickTime's 'raw ' holds 24-bit RGB, which comes back from the demuxer exactly.
        return {"rawvideo", AV_PIX_FMT_RGB24};
    }
    throw FfmpegError("unknown codec");
}

void describeColours(AVCodecContext* encoder, VideoCodec codec)
{
    if (codec == VideoCodec::Png || codec == VideoCodec::Raw)
        return;
    // The RGB to YUV conversion below uses the standard-definition matrix, so say so in the file.
    encoder->colorspace = AVCOL_SPC_SMPTE170M;
    encoder->color_primaries = AVCOL_PRI_SMPTE170M;
    encoder->color_trc = AVCOL_TRC_SMPTE170M;
    encoder->color_range = codec == VideoCodec::Mjpeg ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
}

void setCodecOptions(AVCodecContext* encoder, const MovieOptions& options,
                     pictures::OptionDictionary& codecOptions)
{
    switch (options.codec) {
    case VideoCodec::H264: {
        encoder->gop_size = options.gopFrames;
        encoder->keyint_min = options.gopFrames;
        encoder->max_b_frames = options.bFrames;
        codecOptions.set("preset", "fast");
        codecOptions.set("crf", "20");
        // Without scene-cut detection the keyframes come exactly every --gop frames.
        codecOptions.set("x264-params", "scenecut=0");
        break;
    }
    case VideoCodec::Mjpeg:
        // A fixed quantiser rather than the default bit rate, which would smear small pictures.
        encoder->flags |= AV_CODEC_FLAG_QSCALE;
        encoder->global_quality = 3 * FF_QP2LAMBDA;
        break;
    case VideoCodec::ProRes:
    case VideoCodec::Png:
    case VideoCodec::Raw:
        break;
    }
}

} // namespace

VideoEncoder::VideoEncoder(MovieWriter& writer, const MovieOptions& options)
    : m_writer(writer), m_stream(writer.addStream()), m_frame(av_frame_alloc())
{
    const CodecSetup setup = codecSetup(options.codec);
    const AVCodec* codec = avcodec_find_encoder_by_name(setup.encoderName);
    if (!codec)
        throw FfmpegError(std::string("this FFmpeg has no ") + setup.encoderName + " encoder");
    m_encoder.reset(avcodec_alloc_context3(codec));
    if (!m_encoder || !m_frame)
        throw FfmpegError("out of memory");
    m_encoder->width = options.widthPixels;
    m_encoder->height = options.heightPixels;
    m_encoder->pix_fmt = setup.pixelFormat;
    m_encoder->time_base = {1, options.framesPerSecond};
    m_encoder->framerate = {options.framesPerSecond, 1};
    m_encoder->sample_aspect_ratio = {1, 1};
    describeColours(m_encoder.get(), options.codec);

    pictures::OptionDictionary codecOptions;
    setCodecOptions(m_encoder.get(), options, codecOptions);
    openEncoder(m_encoder.get(), codec, m_stream, &codecOptions, writer.format());
    m_stream->avg_frame_rate = m_encoder->framerate;
    allocateFrame(setup.pixelFormat);
}

void VideoEncoder::allocateFrame(AVPixelFormat pixelFormat)
{
    m_frame->format = pixelFormat;
    m_frame->width = m_encoder->width;
    m_frame->height = m_encoder->height;
    checkFfmpeg(av_frame_get_buffer(m_frame.get(), 0), "cannot allocate a video frame");
    m_converter.reset(sws_getContext(m_frame->width, m_frame->height, AV_PIX_FMT_RGB24, m_frame->width,
                                     m_frame->height, pixelFormat, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                     nullptr, nullptr));
    if (!m_converter)
        throw FfmpegError("cannot convert RGB pictures to the codec's format");
}

void VideoEncoder::encode(const pictures::RgbImage& picture, int frameNumber)
{
    // The encoder may still hold a reference to the previous frame's buffers.
    checkFfmpeg(av_frame_make_writable(m_frame.get()), "cannot reuse the video frame");
    // swscale reads whole blocks past a row's last pixel, so the picture goes through padded rows.
    pictures::PaddedRgb rows(picture.width, picture.height);
    rows.copyFrom(picture);
    sws_scale(m_converter.get(), rows.planes(), rows.strides(), 0, picture.height, m_frame->data, m_frame->linesize);
    m_frame->pts = frameNumber;
    m_frame->quality = m_encoder->global_quality;
    m_writer.encode(m_encoder.get(), m_stream, m_frame.get());
}

void VideoEncoder::flush()
{
    m_writer.encode(m_encoder.get(), m_stream, nullptr);
}

} // namespace mkmovie
