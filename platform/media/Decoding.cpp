#include "Decoding.h"

namespace media {

namespace {

// FFmpeg refuses a decoded picture larger than this before it allocates one: a damaged keyframe
// of a few bytes may claim 13157x13156, which the decoder's threads would hold several of at once.
constexpr std::int64_t kMaxDecodedPixels = std::int64_t{8192} * 8192;

} // namespace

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
