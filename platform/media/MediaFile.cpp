#include "MediaFile.h"

#include "HeaderScan.h"
#include "RefusedFiles.h"

extern "C" {
#include <libavutil/avstring.h>
}

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media {

namespace {

// The containers a movie may come in, by FFmpeg's demuxer names. Each is a single file whose
// packets carry their own times (or a fixed rate the header states), read through our I/O alone.
constexpr const char* kContainerWhitelist =
    // QuickTime and MP4 (one demuxer in FFmpeg), Matroska and WebM (another), AVI: indexed.
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,"
    // MPEG-1/2 program streams (.mpg, .vob) and transport streams (.ts, .m2ts) stamp their
    // pictures (a few with the decode time alone) but keep no index: the frame table is read
    // off their packets.
    "mpeg,mpegts,"
    // MPEG-1/2 video alone (.m1v, .m2v, some .mpg): no stamps, but the sequence header fixes
    // the rate and FFmpeg's parser times each picture from it exactly.
    "mpegvideo,"
    // Ogg (Theora, Vorbis): pages carry granule positions, the frame table is read off them.
    "ogg,"
    // Animated and still GIF: each picture carries its own delay.
    "gif,"
    // DV (fixed frames at a fixed rate), Flash video, ASF/WMV, RealMedia and YUV4MPEG: single
    // files with their own timing.
    "dv,flv,asf,rm,yuv4mpegpipe";
// Left out on purpose: whatever names other files or URLs (hls, dash, concat scripts, image2
// with its filename patterns, sdp, rtsp and every other network demuxer), and the raw streams
// that carry no timing of their own (h264, hevc, rawvideo, the *_pipe image readers), whose
// frames could only be numbered by a guessed rate and which probe as nearly any bytes.
constexpr int kIoBufferBytes = 64 * 1024;
// 8 MiB is 8,388,608, which fits the int that format_probesize takes.
constexpr std::int64_t kProbeBytes = 8 * 1024 * 1024;
constexpr std::int64_t kAnalyzeMicroseconds = 5 * 1000 * 1000;

int readPacket(void* opaque, std::uint8_t* buffer, int size)
{
    auto* demuxer = static_cast<Demuxer*>(opaque);
    if (demuxer->abandoned || std::chrono::steady_clock::now() > demuxer->deadline)
        return AVERROR_EXIT;
    const int got = demuxer->file->read(buffer, size, demuxer->offset, &demuxer->abandoned);
    if (demuxer->abandoned)
        return AVERROR_EXIT;
    if (got == 0)
        return AVERROR_EOF;
    if (got > 0)
        demuxer->offset += got;
    return got;
}

std::int64_t seekTo(void* opaque, std::int64_t offset, int whence)
{
    auto* demuxer = static_cast<Demuxer*>(opaque);
    const std::int64_t size = demuxer->file->sizeBytes();
    // AVSEEK_FORCE is a flag mixed into whence, so it is masked off first. AVSEEK_SIZE only asks
    // for the length and must not move the offset.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += demuxer->offset;
        break;
    case SEEK_END:
        offset += size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    // Nothing is read here. In a 1000-byte file, SEEK_END with -100 stores 900; an offset past the
    // end is accepted, and the next read reports the end.
    demuxer->offset = offset;
    return offset;
}

int interruptWhenLate(void* opaque)
{
    const auto* demuxer = static_cast<const Demuxer*>(opaque);
    return demuxer->abandoned || std::chrono::steady_clock::now() > demuxer->deadline ? 1 : 0;
}

// A movie never gets to open a second file: not a data reference, not a playlist entry.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

// Any other code, including the AVERROR_EXIT of a passed deadline, becomes invalidMovie.
OSErr errorForFfmpeg(int code)
{
    if (code == AVERROR_INVALIDDATA || code == AVERROR(EINVAL))
        return badFileFormat;
    if (code == AVERROR(ENOMEM))
        return memFullErr;
    return invalidMovie;
}

} // namespace

// Takes ownership of fd, which the destructor closes.
MediaFile::MediaFile(int fd, std::int64_t sizeBytes, std::string path)
    : m_fd(fd), m_sizeBytes(sizeBytes), m_path(std::move(path))
{
}

MediaFile::~MediaFile()
{
    ::close(m_fd);
}

int MediaFile::read(std::uint8_t* buffer, int size, std::int64_t offset, const std::atomic<bool>* cancel)
{
    if (m_fault != ReadFault::None) {
        std::unique_lock lock(m_faultMutex);
        m_faultChanged.wait(lock, [&] { return m_fault != ReadFault::Hold || (cancel && *cancel); });
        if (m_fault == ReadFault::Hold)
            return AVERROR_EXIT;
        if (m_fault == ReadFault::Fail)
            return AVERROR(EIO);
    }
    for (;;) {
        const ssize_t got = ::pread(m_fd, buffer, static_cast<size_t>(size), offset);
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 ? AVERROR(errno) : static_cast<int>(got);
    }
}

void MediaFile::wakeReads()
{
    // Under the lock, so that a read that has just seen its cancel unset is already waiting.
    std::lock_guard lock(m_faultMutex);
    m_faultChanged.notify_all();
}

void Demuxer::abandon()
{
    abandoned = true;
    if (file)
        file->wakeReads();
}

void MediaFile::setReadFault(ReadFault fault)
{
    {
        // Changed under the mutex so that a reader about to wait cannot miss the notification.
        std::lock_guard lock(m_faultMutex);
        m_fault = fault;
    }
    m_faultChanged.notify_all();
}

void Demuxer::clearError()
{
    // An AVIOContext remembers an error or end of file; without this reset, later reads could stop
    // before reaching readPacket.
    if (io) {
        io->error = 0;
        io->eof_reached = 0;
    }
}

Result<std::shared_ptr<MediaFile>> MediaFile::open(const std::string& path)
{
    // Non-blocking, so that opening a FIFO does not wait for a writer; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return fnfErr;
        return Failure{permErr, FailureKind::Unreadable, {}, std::strerror(errno)};
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Failure{permErr, FailureKind::NotAFile, {}, {}};
    }
    return std::shared_ptr<MediaFile>(new MediaFile(fd, status.st_size, path));
}

void DemuxerCloser::operator()(Demuxer* demuxer) const
{
    // The format goes first because its pb still points at io. Custom I/O is not closed by
    // avformat_close_input, so the buffer and context are freed here, the buffer through io
    // because libavformat may have replaced it.
    if (demuxer->format)
        avformat_close_input(&demuxer->format);
    if (demuxer->io) {
        av_freep(&demuxer->io->buffer);
        avio_context_free(&demuxer->io);
    }
    delete demuxer;
}

Result<DemuxerPtr> openDemuxer(std::shared_ptr<MediaFile> file, Deadline deadline)
{
    DemuxerPtr demuxer(new Demuxer);
    demuxer->file = std::move(file);
    demuxer->deadline = deadline;

    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer)
        return memFullErr;
    demuxer->io = avio_alloc_context(buffer, kIoBufferBytes, 0, demuxer.get(), readPacket, nullptr, seekTo);
    if (!demuxer->io) {
        av_free(buffer);
        return memFullErr;
    }

    AVFormatContext* format = avformat_alloc_context();
    if (!format)
        return memFullErr;
    format->pb = demuxer->io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->probesize = kProbeBytes;
    format->format_probesize = static_cast<int>(kProbeBytes);
    format->max_analyze_duration = kAnalyzeMicroseconds;
    format->interrupt_callback = {interruptWhenLate, demuxer.get()};
    format->io_open = refuseNestedOpen;
    // A whitelist left null means every container and protocol FFmpeg has, so a failed copy
    // refuses the open rather than parse the file with none.
    format->format_whitelist = av_strdup(kContainerWhitelist);
    format->protocol_whitelist = av_strdup("");
    if (!format->format_whitelist || !format->protocol_whitelist) {
        avformat_free_context(format);
        return memFullErr;
    }

    const HeaderClaims claims = ScanHeaders(*demuxer->file, demuxer->abandoned);
    if (claims.largestRun > demuxer->file->sizeBytes()) {
        avformat_free_context(format);
        return Failure{invalidMovie, FailureKind::Damaged, "mov,mp4,m4a,3gp,3g2,mj2",
                       "a fragment claims " + std::to_string(claims.largestRun) + " samples in a file of " +
                           std::to_string(demuxer->file->sizeBytes()) + " bytes"};
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "enable_drefs", "0", 0);
    av_dict_set(&options, "use_absolute_path", "0", 0);
    if (claims.longestEditList > kMaxAppliedEdits)
        av_dict_set(&options, "advanced_editlist", "0", 0);
    const int opened = avformat_open_input(&format, "", nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) // avformat_open_input frees the context on failure
        return refusalOf(*demuxer, errorForFfmpeg(opened), opened);
    demuxer->format = format;

    const int found = avformat_find_stream_info(format, nullptr);
    if (found < 0)
        return refusalOf(*demuxer, errorForFfmpeg(found), found);
    return demuxer;
}

bool readsContainer(const char* ffmpegName)
{
    return av_match_list(ffmpegName, kContainerWhitelist, ',') > 0;
}

} // namespace media
