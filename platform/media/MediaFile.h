#pragma once
// Opening movie files safely.
//
// A movie file is outside input. Only regular files are opened (a FIFO, device or directory is
// refused without waiting on it). Every demuxer reads through its own I/O context on the one
// descriptor, with a whitelist of movie containers, no protocols, external data references off,
// nested opens refused, bounded probing and a deadline: one for the whole open of a movie, one
// for each read after it.

#include "FfmpegHandles.h"
#include "Result.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace media {

using Deadline = std::chrono::steady_clock::time_point;

// How a file's reads misbehave on purpose, for tests of stalls and failing disks.
enum class ReadFault { None, Fail, Hold };

// An open, read-only regular file, shared by the demuxers made from it. Thread-safe.
class MediaFile {
public:
    static Result<std::shared_ptr<MediaFile>> open(const std::string& path);
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    std::int64_t sizeBytes() const { return m_sizeBytes; }
    const std::string& path() const { return m_path; }

    // Reads at an offset: bytes read, 0 at the end, or a negative FFmpeg error. A read held by a
    // fault ends with AVERROR_EXIT once cancel is set and wakeReads is called.
    int read(std::uint8_t* buffer, int size, std::int64_t offset, const std::atomic<bool>* cancel = nullptr);

    // Wakes the reads that wait, so that those whose cancel is set end.
    void wakeReads();

    // From now on every read fails with EIO (Fail), hangs until the fault is lifted as a read of
    // a stalled network filesystem does (Hold), or reads the file (None).
    void setReadFault(ReadFault fault);

private:
    MediaFile(int fd, std::int64_t sizeBytes, std::string path);
    int m_fd;
    std::int64_t m_sizeBytes;
    std::string m_path;

    std::mutex m_faultMutex;
    std::condition_variable m_faultChanged;
    std::atomic<ReadFault> m_fault{ReadFault::None};
};

// The whole open of a movie (probing, the header, the frame table, the first frame) has this
// long, so that no file holds the player up for longer; each later read has kReadDeadline.
inline constexpr std::chrono::seconds kOpenDeadline{5};
inline constexpr std::chrono::seconds kReadDeadline{10};

// A demuxer over the file, with the safety settings above. Its I/O context and deadline live
// in the context's opaque data and are freed with it (see DemuxerCloser).
struct Demuxer;
struct DemuxerCloser {
    void operator()(Demuxer* demuxer) const;
};
using DemuxerPtr = std::unique_ptr<Demuxer, DemuxerCloser>;

struct Demuxer {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    std::shared_ptr<MediaFile> file;
    std::int64_t offset = 0;
    Deadline deadline;
    // Set from another thread when the demuxer's owner no longer waits for it: the read under
    // way and every later one end at once (abandon sets it).
    std::atomic<bool> abandoned{false};

    // Gives the demuxer up: its reads end, a read that waits among them, so that its worker can.
    void abandon();

    // Starts the deadline for the next blocking read.
    void arm() { deadline = std::chrono::steady_clock::now() + kReadDeadline; }
    // Lets an earlier failure (a read that timed out) be tried again: FFmpeg's I/O context keeps
    // its first error until told otherwise.
    void clearError();
};

// Opens the file's container before the deadline and reads its stream parameters.
Result<DemuxerPtr> openDemuxer(std::shared_ptr<MediaFile> file, Deadline deadline);

// Whether openDemuxer opens containers of this FFmpeg name ("wav", "matroska,webm").
bool readsContainer(const char* ffmpegName);

} // namespace media
