// The BMP writer on pictures of any size, pixel format and content: the file it writes must be
// the bytes EncodeBmp gives, read back to the same pixels with the pictures library's reader, and
// leave nothing else in its folder.
//
// The input's first four bytes give the width (0 to 255, so that the sixteen-, four- and
// one-pixel loops all get their turn, or up to 2047 when the top bit of the second byte is set,
// so that the writer's pieces fill up), the height (0 to 63) and the pixel format; the rest are
// the picture's bytes, repeated as often as needed.
// Every input writes the same file name, so each write also replaces the one before it.

#include "forms/BmpWriter.h"
#include "pictures/Image.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHeaderBytes = 54;

// The formats a picture can reach the writer in: screen copies, loaded pictures, drawings.
constexpr QImage::Format kFormats[] = {
    QImage::Format_RGB32,      QImage::Format_ARGB32,   QImage::Format_ARGB32_Premultiplied,
    QImage::Format_RGB888,     QImage::Format_BGR888,   QImage::Format_RGB16,
    QImage::Format_Grayscale8, QImage::Format_Indexed8, QImage::Format_Mono,
    QImage::Format_RGBA8888,   QImage::Format_RGB30,    QImage::Format_RGBA64,
};

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz_bmpwriter: %s\n", what);
        std::abort();
    }
}

// A folder of the process's own, removed when the process ends.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "fuzz-bmpwriter-XXXXXX").string();
        require(mkdtemp(pattern.data()) != nullptr, "cannot make a scratch folder");
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

ScratchFolder& scratch()
{
    static ScratchFolder folder;
    return folder;
}

// The picture's content: the input after its four leading bytes, over and over, or a ramp when
// there are none. Copied a long run at a time, since a loop over single bytes costs most of an
// input's time under the fuzzer's comparison tracing.
class ContentBytes {
public:
    ContentBytes(const std::uint8_t* data, std::size_t size)
    {
        std::vector<std::uint8_t> once(data, data + size);
        if (once.empty()) {
            for (int i = 0; i < 256; ++i)
                once.push_back(static_cast<std::uint8_t>(i * 37));
        }
        // Whole repetitions only, so that the content runs on across rows as it would one byte at a time.
        while (m_cycle.size() < kRunBytes)
            m_cycle.insert(m_cycle.end(), once.begin(), once.end());
    }
    void fill(std::uint8_t* out, std::size_t count)
    {
        while (count > 0) {
            const std::size_t run = std::min(count, m_cycle.size() - m_offset);
            std::memcpy(out, m_cycle.data() + m_offset, run);
            out += run;
            count -= run;
            m_offset = (m_offset + run) % m_cycle.size();
        }
    }
    std::uint8_t next()
    {
        std::uint8_t byte = 0;
        fill(&byte, 1);
        return byte;
    }

private:
    static constexpr std::size_t kRunBytes = 8192;
    std::vector<std::uint8_t> m_cycle;
    std::size_t m_offset = 0;
};

QImage pictureOf(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t head[4] = {};
    for (std::size_t i = 0; i < 4 && i < size; ++i)
        head[i] = data[i];
    const int width = head[0] | ((head[1] & 0x80) ? (head[1] & 0x07) << 8 : 0);
    const int height = head[2] & 0x3f;
    const QImage::Format format = kFormats[head[3] % std::size(kFormats)];
    ContentBytes content(data + std::min<std::size_t>(4, size), size - std::min<std::size_t>(4, size));
    QImage image(width, height, format);
    if (image.isNull())
        return image;
    if (format == QImage::Format_Indexed8 || format == QImage::Format_Mono) {
        QList<QRgb> colours(format == QImage::Format_Mono ? 2 : 256);
        for (QRgb& colour : colours)
            colour = qRgb(content.next(), content.next(), content.next());
        image.setColorTable(colours);
    }
    for (int y = 0; y < height; ++y)
        content.fill(image.scanLine(y), static_cast<std::size_t>(image.bytesPerLine()));
    return image;
}

std::vector<std::uint8_t> fileBytes(const fs::path& path)
{
    std::vector<std::uint8_t> bytes(fs::file_size(path));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    require(in.gcount() == static_cast<std::streamsize>(bytes.size()), "cannot read the file back");
    return bytes;
}

// Every pixel as the writer sees it after its conversion, and the rows' padding zero.
void checkPixels(const std::vector<std::uint8_t>& bytes, const QImage& image)
{
    // Through RGB32 first, the writer's own conversion, which differs from Qt's straight one to
    // RGB888 for pictures with an alpha channel.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_RGB888);
    const pictures::RgbImage read = pictures::decodeBmp(bytes);
    require(read.width == rgb.width() && read.height == rgb.height(), "the file has another size");
    const std::size_t rowBytes = static_cast<std::size_t>(rgb.width()) * 3;
    for (int y = 0; y < rgb.height(); ++y) {
        require(std::memcmp(read.rgb.data() + rowBytes * static_cast<std::size_t>(y), rgb.constScanLine(y),
                            rowBytes) == 0,
                "a row read back differs");
    }
    const std::size_t stride = (static_cast<std::size_t>(rgb.width()) * 3 + 3) / 4 * 4;
    for (int y = 0; y < rgb.height(); ++y) {
        const std::size_t rowStart = kHeaderBytes + stride * static_cast<std::size_t>(y);
        for (std::size_t at = rowStart + static_cast<std::size_t>(rgb.width()) * 3; at < rowStart + stride;
             ++at)
            require(bytes[at] == 0, "a row's padding is not zero");
    }
}

void checkFolderHoldsOnly(const fs::path& target)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(target.parent_path()))
        require(entry.path() == target, "the writer left another file in the folder");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static_cast<void>(scratch());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QImage image = pictureOf(data, size);
    const fs::path target = scratch().path() / "frame.bmp";
    WriteBmpFile(target.string(), image); // a RuntimeError here is a finding: the folder is there
    const std::vector<std::uint8_t> written = fileBytes(target);
    require(written == EncodeBmp(image), "the file differs from EncodeBmp's bytes");
    checkFolderHoldsOnly(target);
    if (image.isNull()) {
        require(written.size() == kHeaderBytes, "an empty picture is more than the headers");
        return 0;
    }
    checkPixels(written, image);
    return 0;
}
