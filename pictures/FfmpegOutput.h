#pragma once
// Owners for the FFmpeg objects that the sample-movie maker and the movie checks create.

#include "media/FfmpegHandles.h" // the toolbox's owners

#include <memory>
#include <stdexcept>
#include <string>

namespace pictures {

// The toolbox's owners serve here too; only an output context is the movie maker's own.
using media::CodecContextPtr;
using media::FramePtr;
using media::PacketPtr;
using media::SwsPtr;
using InputContextPtr = media::FormatContextPtr;

// An output context owns its file only once avio_open has succeeded, so the file is closed here too.
struct OutputContextFreer {
    void operator()(AVFormatContext* context) const
    {
        if (context->pb && !(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextFreer>;

// FFmpeg replaces a dictionary passed by address with the entries it did not use, so this owner
// hands out the address of its pointer rather than the pointer.
class OptionDictionary {
public:
    OptionDictionary() = default;
    ~OptionDictionary() { av_dict_free(&m_dictionary); }
    OptionDictionary(const OptionDictionary&) = delete;
    OptionDictionary& operator=(const OptionDictionary&) = delete;

    void set(const char* key, const std::string& value) { av_dict_set(&m_dictionary, key, value.c_str(), 0); }
    AVDictionary** slot() { return &m_dictionary; }
    // The first entry left over, or nullptr when every option was taken.
    const char* firstKey() const
    {
        const AVDictionaryEntry* entry = av_dict_get(m_dictionary, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        return entry ? entry->key : nullptr;
    }

private:
    AVDictionary* m_dictionary = nullptr;
};

class FfmpegError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline std::string ffmpegErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Throws FfmpegError naming what failed when an FFmpeg call returned an error code.
inline int checkFfmpeg(int result, const std::string& what)
{
    if (result < 0)
        throw FfmpegError(what + ": " + ffmpegErrorText(result));
    return result;
}

} // namespace pictures
