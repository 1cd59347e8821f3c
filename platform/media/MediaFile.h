#pragma once
// Opening movie files safely.
//
// A movie file is outside input. Only regular files are opened (a FIFO, device or directory is
// refused without waiting on it). Every demuxer reads through its own I/O context on the one
// descriptor, with a whitelist of movie containers, no protocols, external data references off,
// nested opens refused, bounded probing and a deadline on every blocking step.

#include "FfmpegHandles.h"
#include "Result.h"

#include <chrono>
#include <memory>
#include <string>

namespace media {

// An open, read-only regular file, shared by the demuxers made from it.
class MediaFile {
public:
    static Result<std::shared_ptr<MediaFile>> open(const std::string& path);
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    int descriptor() const { return m_fd; }
    std::int64_t sizeBytes() const { return m_sizeBytes; }
    const std::string& path() const { return m_path; }

private:
    MediaFile(int fd, std::int64_t sizeBytes, std::string path);
    int m_fd;
    std::int64_t m_sizeBytes;
    std::string m_path;
};

// How long one blocking demuxer step (opening, probing, one read) may take.
inline constexpr std::chrono::seconds kDemuxDeadline{10};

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
    std::chrono::steady_clock::time_point deadline;

    // Starts the deadline for the next blocking step.
    void arm() { deadline = std::chrono::steady_clock::now() + kDemuxDeadline; }
};

Result<DemuxerPtr> openDemuxer(std::shared_ptr<MediaFile> file);

} // namespace media
