#include "RefusedFiles.h"

#include <algorithm>
#include <array>

namespace media {

namespace {

constexpr int kTextProbeBytes = 4096;

std::string ffmpegText(int ffmpegError)
{
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(ffmpegError, text.data(), text.size());
    return text.data();
}

bool rewind(Demuxer& demuxer)
{
    demuxer.clearError();
    return avio_seek(demuxer.io, 0, SEEK_SET) == 0;
}

// The container FFmpeg's probe finds, by the very rule avformat_open_input used, but before the
// whitelist had its say.
const AVInputFormat* recognisedContainer(Demuxer& demuxer)
{
    const AVInputFormat* format = nullptr;
    if (!rewind(demuxer) || av_probe_input_buffer2(demuxer.io, &format, "", nullptr, 0, 0) < 0)
        return nullptr;
    return format;
}

// Text has no control characters but line ends, tabs and form feeds; bytes from 0x80 up may be
// UTF-8 or any other 8-bit encoding.
bool startsWithText(Demuxer& demuxer)
{
    std::array<unsigned char, kTextProbeBytes> head{};
    if (!rewind(demuxer))
        return false;
    const int got = avio_read(demuxer.io, head.data(), static_cast<int>(head.size()));
    if (got <= 0)
        return false;
    return std::all_of(head.begin(), head.begin() + got, [](unsigned char byte) {
        return (byte >= 0x20 && byte != 0x7f) || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f';
    });
}

} // namespace

Failure refusalOf(Demuxer& demuxer, OSErr code, int ffmpegError)
{
    Failure failure{code, kindOf(code), {}, {}};
    if (ffmpegError == AVERROR(ENOMEM))
        return failure;
    if (ffmpegError == AVERROR(EIO)) {
        failure.kind = FailureKind::ReadFailed;
        failure.detail = ffmpegText(ffmpegError);
        return failure;
    }
    // The container opened and its streams did not: it is damaged.
    if (demuxer.format) {
        failure.kind = FailureKind::Damaged;
        failure.container = demuxer.format->iformat->name;
        failure.detail = ffmpegText(ffmpegError);
        return failure;
    }
    if (demuxer.file->sizeBytes() == 0) {
        failure.kind = FailureKind::EmptyFile;
        return failure;
    }
    if (const AVInputFormat* container = recognisedContainer(demuxer)) {
        failure.container = container->name;
        failure.kind = readsContainer(container->name) ? FailureKind::Damaged : FailureKind::UnreadContainer;
        if (failure.kind == FailureKind::Damaged)
            failure.detail = ffmpegText(ffmpegError);
        return failure;
    }
    failure.kind = startsWithText(demuxer) ? FailureKind::TextFile : FailureKind::NotAMovie;
    return failure;
}

} // namespace media
