/*
 * Muxes the packets of several encoders into one mov file. Each track is added with addStream and
 * its encoder opened with openEncoder before start writes the header. After that, encode drains an
 * encoder packet by packet through the one packet shared by all tracks, and finish completes the
 * file once the encoders are flushed.
 */
#include "MovieWriter.h"

namespace mkmovie {

using pictures::checkFfmpeg;
using pictures::FfmpegError;

MovieWriter::MovieWriter(const std::string& path) : m_path(path), m_packet(av_packet_alloc())
{
    AVFormatContext* raw = nullptr;
    // The format is named outright, so the path's extension has no say in it.
    checkFfmpeg(avformat_alloc_output_context2(&raw, nullptr, "mov", path.c_str()),
                "cannot set up the mov muxer");
    m_format.reset(raw);
    if (!m_packet)
        throw FfmpegError("out of memory");
}

AVStream* MovieWriter::addStream()
{
    // The format context owns the stream, so the pointer must not outlive the writer.
    AVStream* stream = avformat_new_stream(m_format.get(), nullptr);
    if (!stream)
        throw FfmpegError("cannot add a track");
    return stream;
}

void MovieWriter::start(int videoTimescale)
{
    checkFfmpeg(avio_open(&m_format->pb, m_path.c_str(), AVIO_FLAG_WRITE), "cannot create " + m_path);
    pictures::OptionDictionary options;
    // At 25 fps main passes 2500, which makes a frame last 100 ticks.
    options.set("video_track_timescale", std::to_string(videoTimescale));
    checkFfmpeg(avformat_write_header(m_format.get(), options.slot()), "cannot write the movie header");
    if (options.firstKey())
        throw FfmpegError(std::string("the mov muxer does not know the option ") + options.firstKey());
}

void MovieWriter::encode(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame)
{
    checkFfmpeg(avcodec_send_frame(encoder, frame), "cannot encode a frame");
    while (true) {
        const int result = avcodec_receive_packet(encoder, m_packet.get());
        // EAGAIN means the encoder wants another frame; EOF follows the null frame once everything
        // is drained.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return;
        checkFfmpeg(result, "cannot encode a frame");
        // The stream's time base is read here because writing the header may change it: pts 3 in
        // 1/25 becomes 300 in 1/2500.
        av_packet_rescale_ts(m_packet.get(), encoder->time_base, stream->time_base);
        m_packet->stream_index = stream->index;
        // The interleaver takes the packet's data and leaves the packet empty for the next round.
        checkFfmpeg(av_interleaved_write_frame(m_format.get(), m_packet.get()), "cannot write to " + m_path);
    }
}

void MovieWriter::finish()
{
    // The trailer also writes out packets still queued for interleaving, so the file must still be
    // open.
    checkFfmpeg(av_write_trailer(m_format.get()), "cannot finish " + m_path);
    checkFfmpeg(avio_closep(&m_format->pb), "cannot close " + m_path);
}

void openEncoder(AVCodecContext* encoder, const AVCodec* codec, AVStream* stream,
                 pictures::OptionDictionary* options, const AVFormatContext* format)
{
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    checkFfmpeg(avcodec_open2(encoder, codec, options ? options->slot() : nullptr),
                std::string("cannot open the ") + codec->name + " encoder");
    if (options && options->firstKey())
        throw FfmpegError(std::string("the ") + codec->name + " encoder does not know the option " +
                          options->firstKey());
    // Copied only after opening, when the encoder has filled in its codec headers.
    checkFfmpeg(avcodec_parameters_from_context(stream->codecpar, encoder), "cannot describe a track");
    stream->time_base = encoder->time_base;
}

} // namespace mkmovie
