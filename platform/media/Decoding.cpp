#include "Decoding.h"

#include "Failure.h"

extern "C" {
#include <libavcodec/codec_desc.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <string>

namespace media {

namespace {

// FFmpeg refuses a decoded picture larger than this before it allocates one: a damaged keyframe
// of a few bytes may claim 13157x13156, which the decoder's threads would hold several of at once.
constexpr std::int64_t kMaxDecodedPixels = std::int64_t{8192} * 8192;

// The frames a decoder keeps for reference at a picture size. Codecs that predict bound their
// buffers by the level's picture memory: six frames at the largest picture a level admits
// (HEVC's level 6: 35,651,584 samples), more for smaller ones up to sixteen, and never fewer than
// two. A codec whose every frame stands alone keeps none.
int referenceFrames(const AVCodecParameters& picture, std::int64_t pixels)
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(picture.codec_id);
    if (descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0)
        return 0;
    constexpr std::int64_t kLevelPictureMemory = std::int64_t{6} * 35651584;
    return static_cast<int>(
        std::clamp<std::int64_t>(kLevelPictureMemory / std::max<std::int64_t>(pixels, 1), 2, 16));
}

// A decoded frame's bytes in the stream's own format; an unknown format counts as 16-bit 4:4:4,
// the largest FFmpeg's decoders give.
std::int64_t frameBytes(const AVCodecParameters& picture)
{
    const auto format = static_cast<AVPixelFormat>(picture.format);
    const int bytes = av_image_get_buffer_size(format == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV444P16 : format,
                                               picture.width, picture.height, 1);
    return bytes > 0 ? bytes : std::int64_t{picture.width} * picture.height * 6;
}

// Frames each thread holds besides the shared ones: the one it decodes, and the pool's spare.
constexpr int kFramesPerThread = 2;

std::string megabytes(std::int64_t bytes)
{
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

} // namespace

Result<int> pictureDecoderThreads(const AVCodecParameters& picture, int wanted)
{
    if (picture.width <= 0 || picture.height <= 0)
        return std::max(wanted, 1);
    const std::int64_t frame = frameBytes(picture);
    const std::int64_t shared =
        frame * (referenceFrames(picture, std::int64_t{picture.width} * picture.height) + 1);
    const std::int64_t perThread = frame * kFramesPerThread;
    if (shared + perThread > kDecoderMemoryBytes)
        return Failure{movieTooLarge,
                       FailureKind::TooLarge,
                       {},
                       "decoding its " + std::to_string(picture.width) + "x" +
                           std::to_string(picture.height) + " pictures would hold " +
                           megabytes(shared + perThread) + " at once, more than the " +
                           megabytes(kDecoderMemoryBytes) + " a decoder may"};
    return static_cast<int>(
        std::clamp<std::int64_t>((kDecoderMemoryBytes - shared) / perThread, 1, std::max(wanted, 1)));
}

CodecContextPtr openDecoder(const AVStream& stream, int threadCount)
{
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        return nullptr;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream.codecpar) < 0)
        return nullptr;
    context->pkt_timebase = stream.time_base;
    context->thread_count = threadCount;
    context->max_pixels = kMaxDecodedPixels;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    return context;
}

} // namespace media
