/*
 * Generates a sine tone and passes it in frames to an AAC or 16-bit PCM encoder, whose packets go
 * out through the shared MovieWriter. The constructor opens the encoder and allocates one frame
 * that is used again for each batch. encodeUntil and finish both go through encodeFrame, which
 * advances m_nextSample, the source of phase and timestamps alike. finish comes last, since it
 * sends the short remainder and ends the stream.
 */
#include "AudioEncoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mkmovie {

using pictures::checkFfmpeg;
using pictures::FfmpegError;

namespace {

// Loud enough to hear and measure, far enough from full scale that no codec clips it.
constexpr double kToneAmplitude = 0.25;
// PCM has no natural frame size; this keeps packets around 20 ms.
constexpr int kPcmFrameSamples = 1024;

bool usesPcm(VideoCodec codec)
{
    return codec == VideoCodec::Png || codec == VideoCodec::Raw;
}

} // namespace

AudioEncoder::AudioEncoder(MovieWriter& writer, const MovieOptions& options, int64_t totalSamples)
    : m_writer(writer), m_stream(writer.addStream()), m_frame(av_frame_alloc()), m_totalSamples(totalSamples),
      m_toneHz(options.toneHz)
{
    const bool pcm = usesPcm(options.codec);
    const AVCodec* codec = avcodec_find_encoder(pcm ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_AAC);
    if (!codec)
        throw FfmpegError(pcm ? "this FFmpeg has no PCM encoder" : "this FFmpeg has no AAC encoder");
    m_encoder.reset(avcodec_alloc_context3(codec));
    if (!m_encoder || !m_frame)
        throw FfmpegError("out of memory");
    // encodeFrame chooses its memory layout by this format: interleaved integers for PCM, one
    // float plane per channel for AAC.
    m_encoder->sample_fmt = pcm ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
    m_encoder->sample_rate = kAudioSampleRate;
    av_channel_layout_default(&m_encoder->ch_layout, kAudioChannels);
    // One tick is one sample, which lets encodeFrame use a sample index as the timestamp.
    m_encoder->time_base = {1, kAudioSampleRate};
    if (!pcm)
        m_encoder->bit_rate = 128000;
    openEncoder(m_encoder.get(), codec, m_stream, nullptr, writer.format());

    // The encoder sets frame_size when it is opened, so this must follow openEncoder; zero means
    // that it asks for no particular size.
    m_frameSamples = m_encoder->frame_size > 0 ? m_encoder->frame_size : kPcmFrameSamples;
    m_frame->format = m_encoder->sample_fmt;
    m_frame->sample_rate = kAudioSampleRate;
    m_frame->nb_samples = m_frameSamples;
    checkFfmpeg(av_channel_layout_copy(&m_frame->ch_layout, &m_encoder->ch_layout), "audio channel layout");
    // The buffer is sized from the fields set above and holds m_frameSamples samples, the most
    // encodeFrame may be asked for.
    checkFfmpeg(av_frame_get_buffer(m_frame.get(), 0), "cannot allocate an audio frame");
}

void AudioEncoder::encodeUntil(int64_t endSample)
{
    endSample = std::min(endSample, m_totalSamples);
    // With frames of 1024 samples, an end of 1920 encodes one frame; a later end of 3840 encodes
    // two more and stops at 3072.
    while (m_nextSample + m_frameSamples <= endSample)
        encodeFrame(m_frameSamples);
}

void AudioEncoder::finish()
{
    encodeUntil(m_totalSamples);
    if (m_nextSample < m_totalSamples) {
        // AAC accepts a short last frame and PCM frames may have any length, so no padding is needed.
        encodeFrame(static_cast<int>(m_totalSamples - m_nextSample));
    }
    m_writer.encode(m_encoder.get(), m_stream, nullptr);
}

void AudioEncoder::encodeFrame(int sampleCount)
{
    // The encoder may still hold a reference to the last frame's data, in which case this gives
    // the frame a fresh buffer instead of overwriting it.
    checkFfmpeg(av_frame_make_writable(m_frame.get()), "cannot reuse the audio frame");
    m_frame->nb_samples = sampleCount;
    const double radiansPerSample = 2.0 * std::numbers::pi * m_toneHz / kAudioSampleRate;
    const bool planarFloat = m_encoder->sample_fmt == AV_SAMPLE_FMT_FLTP;
    for (int i = 0; i < sampleCount; ++i) {
        // The phase is taken from the absolute sample index so that it never drifts.
        const double value =
            kToneAmplitude * std::sin(radiansPerSample * static_cast<double>(m_nextSample + i));
        for (int channelIndex = 0; channelIndex < kAudioChannels; ++channelIndex) {
            if (planarFloat)
                reinterpret_cast<float*>(m_frame->data[channelIndex])[i] = static_cast<float>(value);
            else
                reinterpret_cast<int16_t*>(m_frame->data[0])[i * kAudioChannels + channelIndex] =
                    static_cast<int16_t>(std::lround(value * 32767.0));
        }
    }
    m_frame->pts = m_nextSample;
    m_nextSample += sampleCount;
    m_writer.encode(m_encoder.get(), m_stream, m_frame.get());
}

} // namespace mkmovie
