/*
 * Wraps FFmpeg's C objects in unique_ptr types whose deleters call the matching release function,
 * with two makers that return null when allocation fails.
 */
#pragma once
// Owners for FFmpeg's objects, so that every context, packet and frame has exactly one.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace media {

struct FormatContextCloser {
    // This closes contexts opened for reading; a muxing context needs avformat_free_context()
    // instead, as in FlatMovieMuxer.
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextFreer {
    // FFmpeg takes the pointer's address and nulls it, which here clears only the deleter's own
    // copy.
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct SwsFreer {
    // Unlike the others, this function takes the pointer itself and accepts null.
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct SwrFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;

inline PacketPtr makePacket() { return PacketPtr(av_packet_alloc()); }
inline FramePtr makeFrame() { return FramePtr(av_frame_alloc()); }

} // namespace media
