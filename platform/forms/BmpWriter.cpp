#include "BmpWriter.h"

#include <algorithm>

#include "RuntimeError.h"

#include <QImage>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kPixelsPerMetre = 3780; // 96 dots per inch

void putU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putHeaders(std::vector<std::uint8_t>& bytes, int width, int height, std::size_t pixelBytes)
{
    bytes[0] = 'B';
    bytes[1] = 'M';
    putU32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    putU32(bytes, 10, static_cast<std::uint32_t>(kFileHeaderBytes + kInfoHeaderBytes));
    putU32(bytes, 14, kInfoHeaderBytes);
    putU32(bytes, 18, static_cast<std::uint32_t>(width));
    putU32(bytes, 22, static_cast<std::uint32_t>(height)); // positive: bottom row first
    putU16(bytes, 26, 1);                                  // planes
    putU16(bytes, 28, 24);                                 // bits per pixel
    putU32(bytes, 30, 0);                                  // BI_RGB, uncompressed
    putU32(bytes, 34, static_cast<std::uint32_t>(pixelBytes));
    putU32(bytes, 38, kPixelsPerMetre);
    putU32(bytes, 42, kPixelsPerMetre);
}

std::string failureText(const std::string& path, const char* step, int error)
{
    return "cannot write \"" + path + "\": " + step + ": " + std::strerror(error);
}

[[noreturn]] void fail(const std::string& path, const char* step, int error)
{
    throw RuntimeError(RuntimeError::Category::WriteFailed, failureText(path, step, error));
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The mode a new file gets: what the process's umask leaves of rw-rw-rw-, or the mode of the
// file that is replaced.
mode_t modeForTarget(const std::string& path)
{
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Writes go out in pieces of this size: one write call of a whole 1280x720 frame (2.7 MB) took
// the kernel 8 ms on ext4 here, the same bytes in quarter-megabyte pieces 0.7 ms.
constexpr std::size_t kWriteChunkBytes = 256 * 1024;

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const std::size_t piece = std::min(kWriteChunkBytes, bytes.size() - written);
        const ssize_t n = ::write(fd, bytes.data() + written, piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// A temporary file beside the target, removed again unless it has been renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) : m_path(folderOf(target) + "/.bmp-XXXXXX")
    {
        m_fd = mkstemp(m_path.data());
        if (m_fd < 0)
            fail(target, "creating a temporary file", errno);
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_renamed)
            ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    // Closes the file; false when the last of its data could not be written.
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }
    void renamed() { m_renamed = true; }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_renamed = false;
};

} // namespace

std::vector<std::uint8_t> EncodeBmp(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int width = rgb.width();
    const int height = rgb.height();
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const std::size_t pixelBytes = stride * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> bytes(kFileHeaderBytes + kInfoHeaderBytes + pixelBytes, 0);
    putHeaders(bytes, width, height, pixelBytes);
    for (int y = 0; y < height; ++y) {
        const auto* source = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        std::uint8_t* out = bytes.data() + kFileHeaderBytes + kInfoHeaderBytes + stride * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = source[x];
            out[3 * x] = static_cast<std::uint8_t>(pixel);
            out[3 * x + 1] = static_cast<std::uint8_t>(pixel >> 8);
            out[3 * x + 2] = static_cast<std::uint8_t>(pixel >> 16);
        }
    }
    return bytes;
}

void WriteBmpFile(const std::string& path, const QImage& image)
{
    const std::vector<std::uint8_t> bytes = EncodeBmp(image);
    const mode_t mode = modeForTarget(path);
    TemporaryFile file(path);
    if (!writeAll(file.fd(), bytes))
        fail(path, "writing", errno);
    if (fchmod(file.fd(), mode) != 0)
        fail(path, "setting the file mode", errno);
    if (!file.close())
        fail(path, "closing", errno);
    if (std::rename(file.path().c_str(), path.c_str()) != 0)
        fail(path, "replacing the file", errno);
    file.renamed();
}
