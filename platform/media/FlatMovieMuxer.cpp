/*
 * Drives FFmpeg's mov muxer through a custom I/O context, so that samples go straight to the
 * descriptor while the movie box is caught in memory. The order is create(), begin(), write() for
 * each packet, then finish() once. finish() marks the end of the samples as the capture point,
 * lets the trailer fill the buffer, has the box retimed and writes it at that point. Output holds
 * the first I/O errno, from which failure() chooses the error to return.
 */
#include "FlatMovieMuxer.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace media {

namespace {

constexpr int kWriteBufferBytes = 1 << 20;

} // namespace

// The file as the muxer's I/O context sees it. Everything the muxer writes from the capture
// point on (the movie box, written last) is kept in memory instead, to be retimed and written once.
struct FlatMovieMuxer::Output {
    int fd = -1;
    // The muxer's own write position, used with pwrite, so the descriptor's file offset plays no
    // part.
    std::int64_t position = 0;
    std::int64_t end = 0;
    // The largest value means nothing is captured until finish() lowers it.
    std::int64_t captureFrom = std::numeric_limits<std::int64_t>::max();
    std::string captured;
    int error = 0;
    AVIOContext* io = nullptr;

    // The buffer is freed through the context because FFmpeg may have replaced the one it was
    // given. The descriptor is not closed here and stays with the caller.
    ~Output()
    {
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // Repeats until all bytes are out, since pwrite may write fewer than asked or be interrupted
    // by a signal.
    bool writeAt(const std::uint8_t* bytes, std::size_t count, std::int64_t offset)
    {
        while (count > 0) {
            const ssize_t written = ::pwrite(fd, bytes, count, offset);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                // The first error is kept, as later ones may only follow from it. A write of zero
                // bytes sets no errno, so it counts as EIO.
                error = error ? error : (written == 0 ? EIO : errno);
                return false;
            }
            bytes += written;
            count -= static_cast<std::size_t>(written);
            offset += written;
        }
        return true;
    }

    int write(const std::uint8_t* bytes, int size)
    {
        const auto count = static_cast<std::int64_t>(size);
        // Splits a write that crosses the capture point: with the point at 1000, 30 bytes at 990
        // send 10 to the file and 20 to memory.
        const std::int64_t toFile = std::clamp<std::int64_t>(captureFrom - position, 0, count);
        if (toFile > 0 && !writeAt(bytes, static_cast<std::size_t>(toFile), position))
            return AVERROR(error);
        if (toFile < count) {
            const auto at = static_cast<std::size_t>(position + toFile - captureFrom);
            const auto kept = static_cast<std::size_t>(count - toFile);
            // The buffer grows but does not shrink, because the muxer seeks back to fill in box
            // sizes and overwrites bytes already captured.
            if (captured.size() < at + kept)
                captured.resize(at + kept);
            std::memcpy(captured.data() + at, bytes + toFile, kept);
        }
        position += count;
        end = std::max(end, position);
        return size;
    }

    std::int64_t seek(std::int64_t offset, int whence)
    {
        // A size query must leave the position alone. The force flag is only a hint and is masked
        // off before the comparison.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return end;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += position;
            break;
        case SEEK_END:
            offset += end;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (offset < 0)
            return AVERROR(EINVAL);
        position = offset;
        return offset;
    }
};

namespace {

#if LIBAVFORMAT_VERSION_MAJOR >= 61
// From major version 61 on, libavformat passes the bytes as const, so the callback needs two
// signatures for one body.
int writeBytes(void* opaque, const std::uint8_t* bytes, int size)
#else
int writeBytes(void* opaque, std::uint8_t* bytes, int size)
#endif
{
    return static_cast<FlatMovieMuxer::Output*>(opaque)->write(bytes, size);
}

std::int64_t seekBytes(void* opaque, std::int64_t offset, int whence)
{
    return static_cast<FlatMovieMuxer::Output*>(opaque)->seek(offset, whence);
}

} // namespace

FlatMovieMuxer::FlatMovieMuxer(std::unique_ptr<Output> output) : m_output(std::move(output)) {}

// The body runs before members are destroyed, so the muxer is gone before Output frees the I/O
// context it points to.
FlatMovieMuxer::~FlatMovieMuxer()
{
    if (m_format)
        avformat_free_context(m_format);
}

Result<std::unique_ptr<FlatMovieMuxer>> FlatMovieMuxer::create(int fd, int videoTimeScale)
{
    auto output = std::make_unique<Output>();
    output->fd = fd;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kWriteBufferBytes));
    if (!buffer)
        return memFullErr;
    output->io =
        avio_alloc_context(buffer, kWriteBufferBytes, 1, output.get(), nullptr, writeBytes, seekBytes);
    // Until the I/O context exists nothing else owns the buffer, so it is freed by hand here.
    if (!output->io) {
        av_free(buffer);
        return memFullErr;
    }
    // The I/O context keeps a raw pointer to Output. Moving the unique_ptr does not move the
    // object, so that pointer stays good.
    std::unique_ptr<FlatMovieMuxer> muxer(new FlatMovieMuxer(std::move(output)));
    if (avformat_alloc_output_context2(&muxer->m_format, nullptr, "mov", nullptr) < 0 || !muxer->m_format)
        return memFullErr;
    muxer->m_format->pb = muxer->m_output->io;
    muxer->m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (videoTimeScale > 0)
        av_opt_set_int(muxer->m_format->priv_data, "video_track_timescale", videoTimeScale, 0);
    // The picture's edit list is written afterwards; the sound plays whole from its first sample.
    av_opt_set_int(muxer->m_format->priv_data, "use_editlist", 0, 0);
    return muxer;
}

int FlatMovieMuxer::failedErrno() const
{
    return m_output->error;
}

// A recorded errno outranks FFmpeg's code, so a full disk is reported as such even if the muxer
// returns something vaguer.
OSErr FlatMovieMuxer::failure(int ffmpegError) const
{
    switch (m_output->error) {
    case 0:
        return ffmpegError == AVERROR(ENOMEM) ? memFullErr : invalidMovie;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return dskFulErr;
    default:
        return ioErr;
    }
}

OSErr FlatMovieMuxer::begin(const std::vector<FlatTrack*>& tracks)
{
    for (FlatTrack* track : tracks) {
        AVStream* stream = avformat_new_stream(m_format, nullptr);
        if (!stream || avcodec_parameters_copy(stream->codecpar, &track->parameters()) < 0)
            return memFullErr;
        stream->codecpar->codec_tag =
            0; // the muxer's own tag for the codec, whatever the source's container said
        stream->time_base = track->timeBase();
        // Writing the header may replace a stream's time base with the muxer's choice, so the
        // tracks' own are remembered for write() and finish().
        m_trackTimeBases.push_back(track->timeBase());
    }
    const int written = avformat_write_header(m_format, nullptr);
    return written < 0 ? failure(written) : noErr;
}

OSErr FlatMovieMuxer::write(std::size_t track, PacketPtr packet)
{
    packet->stream_index = static_cast<int>(track);
    packet->pos = -1;
    av_packet_rescale_ts(packet.get(), m_trackTimeBases[track], m_format->streams[track]->time_base);
    // This call does not interleave tracks, so samples land in the file in the order the caller
    // writes them.
    const int written = av_write_frame(m_format, packet.get());
    return written < 0 ? failure(written) : noErr;
}

OSErr FlatMovieMuxer::finish(MovieTiming timing)
{
    // Samples still in the I/O buffer must reach the file first, or the end read below would be
    // too low and they would be captured as part of the movie box.
    avio_flush(m_output->io);
    if (m_output->io->error < 0)
        return failure(m_output->io->error);
    const std::int64_t movieBoxAt = m_output->end;
    // Only bytes from here on go to memory; the muxer can still seek back and fill in the size of
    // the sample data in the file.
    m_output->captureFrom = movieBoxAt;
    const int trailer = av_write_trailer(m_format);
    if (trailer < 0)
        return failure(trailer);
    // Edits arrive in the tracks' time bases, but the box counts in those the muxer settled on.
    for (std::size_t i = 0; i < timing.tracks.size() && i < m_trackTimeBases.size(); ++i)
        for (TrackEdit& edit : timing.tracks[i].edits)
            edit.mediaTime =
                av_rescale_q(edit.mediaTime, m_trackTimeBases[i], m_format->streams[i]->time_base);
    auto movieBox = retimeMovieBox(m_output->captured, timing);
    if (!movieBox.ok())
        return movieBox.error();
    const std::string& bytes = movieBox.value();
    if (!m_output->writeAt(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), movieBoxAt))
        return failure(AVERROR(m_output->error));
    // Cuts off whatever an earlier, longer content of the file would leave behind the movie box.
    if (::ftruncate(m_output->fd, movieBoxAt + static_cast<std::int64_t>(bytes.size())) != 0) {
        m_output->error = errno;
        return failure(AVERROR(m_output->error));
    }
    return noErr;
}

} // namespace media
