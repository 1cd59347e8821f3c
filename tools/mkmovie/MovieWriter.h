#pragma once
// The QuickTime file being written: owns the muxer and passes encoded packets into it.

#include "pictures/FfmpegOutput.h"

#include <string>

namespace mkmovie {

class MovieWriter {
public:
    explicit MovieWriter(const std::string& path);

    AVFormatContext* format() const { return m_format.get(); }
    AVStream* addStream();
    // Opens the file and writes the header; every stream must be set up by then.
    void start(int videoTimescale);
    // Sends the frame (nothing flushes the encoder) and writes every packet the encoder returns.
    void encode(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame);
    // Writes the trailer and closes the file.
    void finish();

private:
    std::string m_path;
    pictures::OutputContextPtr m_format;
    pictures::PacketPtr m_packet;
};

// Opens an encoder and copies its parameters into the stream. The muxer needs some codecs'
// headers kept apart from the packets, which has to be known before the encoder opens.
// Throws when the encoder leaves any of the options unused, as a misspelt one would be.
void openEncoder(AVCodecContext* encoder, const AVCodec* codec, AVStream* stream,
                 pictures::OptionDictionary* options, const AVFormatContext* format);

} // namespace mkmovie
