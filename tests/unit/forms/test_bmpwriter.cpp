// BMP writing: the file format, read back by the pictures library's reader and by ImageMagick, and
// the replacement of an existing file that never leaves a broken one.

#include "SkipOrFail.h"
#include "forms/BmpRowPacking.h"
#include "forms/BmpWriter.h"
#include "forms/RuntimeError.h"
#include "pictures/Image.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

QImage gradientImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb((x * 255) / std::max(width - 1, 1), (y * 255) / std::max(height - 1, 1),
                                (x * 7 + y * 13) & 0xff));
    }
    return image;
}

void expectSamePixels(const pictures::RgbImage& read, const QImage& written)
{
    ASSERT_EQ(read.width, written.width());
    ASSERT_EQ(read.height, written.height());
    for (int y = 0; y < written.height(); ++y) {
        for (int x = 0; x < written.width(); ++x) {
            const QRgb p = written.pixel(x, y);
            const pictures::Rgb expected{static_cast<std::uint8_t>(qRed(p)),
                                            static_cast<std::uint8_t>(qGreen(p)),
                                            static_cast<std::uint8_t>(qBlue(p))};
            ASSERT_EQ(read.at(x, y), expected)
                << x << "," << y << " of " << written.width() << "x" << written.height();
        }
    }
}

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes after each row's colours, up to the next multiple of four, are zero.
void expectZeroPadding(const std::string& file, QSize size)
{
    const std::size_t colourBytes = static_cast<std::size_t>(size.width()) * 3;
    const std::size_t stride = (colourBytes + 3) / 4 * 4;
    ASSERT_EQ(file.size(), 54 + stride * static_cast<std::size_t>(size.height()));
    for (int row = 0; row < size.height(); ++row) {
        const std::size_t rowStart = 54 + stride * static_cast<std::size_t>(row);
        for (std::size_t at = colourBytes; at < stride; ++at)
            ASSERT_EQ(file[rowStart + at], '\0')
                << "byte " << at << " of row " << row << " of " << size.width() << "x" << size.height();
    }
}

std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

class BmpWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("pellox-bmp-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The names in the folder, so that a test sees a temporary file that was left behind.
    std::vector<std::string> namesInFolder(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The category of the error that writing throws; its message names the path and the reason.
    RuntimeError::Category categoryOfFailedWrite(const fs::path& path, const QImage& image,
                                                 const char* reason = "")
    {
        try {
            WriteBmpFile(path.string(), image);
        } catch (const RuntimeError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(path.string()), std::string::npos) << message;
            EXPECT_NE(message.find(reason), std::string::npos) << message;
            return error.category();
        }
        ADD_FAILURE() << "writing " << path << " did not fail";
        return RuntimeError::Category::InvalidArgument;
    }

    fs::path m_dir;
};

TEST_F(BmpWriterTest, HeadersDescribeA24BitBottomUpBitmap)
{
    const std::vector<std::uint8_t> bytes = EncodeBmp(gradientImage(5, 3));
    // Rows of 5 pixels take 15 bytes and are padded to 16.
    ASSERT_EQ(bytes.size(), 14u + 40u + 16u * 3u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(u32At(bytes, 2), bytes.size());
    EXPECT_EQ(u32At(bytes, 10), 54u);
    EXPECT_EQ(u32At(bytes, 14), 40u);
    EXPECT_EQ(u32At(bytes, 18), 5u);
    EXPECT_EQ(u32At(bytes, 22), 3u) << "a positive height: the bottom row comes first";
    EXPECT_EQ(bytes[26] | (bytes[27] << 8), 1);
    EXPECT_EQ(bytes[28] | (bytes[29] << 8), 24);
    EXPECT_EQ(u32At(bytes, 30), 0u) << "BI_RGB";
    EXPECT_EQ(u32At(bytes, 34), 48u);
    const QImage image = gradientImage(5, 3);
    const QRgb bottomLeft = image.pixel(0, 2);
    EXPECT_EQ(bytes[54], qBlue(bottomLeft));
    EXPECT_EQ(bytes[55], qGreen(bottomLeft));
    EXPECT_EQ(bytes[56], qRed(bottomLeft));
    EXPECT_EQ(bytes[54 + 15], 0) << "padding is zero";
}

// Each of the ways to pack a row that the processor has, in turn; Best is left out, as it is
// always one of the others.
struct PackingCase {
    const char* name;
    RowPacking packing;
};

void PrintTo(const PackingCase& c, std::ostream* out)
{
    *out << c.name;
}

class BmpRowPackingTest : public BmpWriterTest, public ::testing::WithParamInterface<PackingCase> {
protected:
    void SetUp() override
    {
        BmpWriterTest::SetUp();
        if (!setRowPackingForTests(GetParam().packing))
            GTEST_SKIP() << "this processor has no " << GetParam().name << " instructions";
    }
    void TearDown() override
    {
        setRowPackingForTests(RowPacking::Best);
        BmpWriterTest::TearDown();
    }
};

TEST_P(BmpRowPackingTest, EveryPixelOfAGradientSurvivesTheRoundTripAndEveryRowIsPaddedWithZeros)
{
    // Widths with every amount of row padding and every tail each packing leaves to the narrower
    // loops: 1 to 7 pixels (single pixels, a word group, both), 10, 11 and 19 (none, one or two
    // eight-pixel stores, the last ending three pixels short), 15, 16, 17, 20, 33 and 50 (none, one,
    // two or three sixteen-pixel stores followed by nothing, single pixels or a word group), a
    // picture of the grabber's size and a full-HD one, which takes several of the writer's pieces.
    const QSize sizes[] = {{1, 1},  {2, 3},   {3, 2},  {4, 4},     {5, 7},      {7, 5},
                           {10, 3}, {11, 3},  {15, 2}, {16, 3},    {17, 2},     {19, 2},
                           {20, 2}, {33, 17}, {50, 3}, {344, 330}, {1920, 1080}};
    // The writer keeps its buffer from one file to the next, so a row's padding lands on bytes an
    // earlier file left there. A picture of 0xaa bytes without padding, written first, fills the
    // whole buffer, so that padding the writer does not clear shows up as 0xaa.
    QImage filler(256, 400, QImage::Format_RGB32);
    filler.fill(qRgb(0xaa, 0xaa, 0xaa));
    for (const QSize size : sizes) {
        WriteBmpFile((m_dir / "filler.bmp").string(), filler);
        const QImage image = gradientImage(size.width(), size.height());
        const fs::path path = m_dir / "round.bmp";
        WriteBmpFile(path.string(), image);
        expectSamePixels(pictures::readImageFile(path.string()), image);
        expectZeroPadding(fileText(path), size);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, BmpRowPackingTest,
                         ::testing::Values(PackingCase{"Scalar", RowPacking::Scalar},
                                           PackingCase{"Ssse3", RowPacking::Ssse3},
                                           PackingCase{"Avx2", RowPacking::Avx2}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(BmpWriterTest, ImageMagickReadsTheFile)
{
    if (std::system("command -v identify >/dev/null 2>&1") != 0)
        SKIP_OR_FAIL_IN_CI("ImageMagick's identify is not installed");
    const fs::path path = m_dir / "identify.bmp";
    WriteBmpFile(path.string(), gradientImage(37, 23));
    const std::string command =
        "identify -format '%m %w %h %[bit-depth] %[channels]' '" + path.string() + "' 2>&1";
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    char text[256] = {};
    ASSERT_NE(std::fgets(text, sizeof text, pipe.get()), nullptr);
    // BMP3 is the Windows bitmap with the 40-byte header.
    EXPECT_STREQ(text, "BMP3 37 23 8 srgb");
}

TEST_F(BmpWriterTest, ReplacesAnExistingFileAndLeavesNothingElse)
{
    const fs::path path = m_dir / "shot.bmp";
    std::ofstream(path) << "an older file";
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const QImage image = gradientImage(9, 4);
    WriteBmpFile(path.string(), image);
    expectSamePixels(pictures::readImageFile(path.string()), image);
    EXPECT_EQ(namesInFolder(m_dir), std::vector<std::string>{"shot.bmp"});
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "the replaced file's mode stays";

    // A name without an extension is written under exactly that name, with the usual mode of a
    // new file rather than the temporary file's private one.
    const mode_t mask = ::umask(022);
    WriteBmpFile((m_dir / "frame").string(), image);
    ::umask(mask);
    EXPECT_EQ(namesInFolder(m_dir), (std::vector<std::string>{"frame", "shot.bmp"}));
    EXPECT_EQ(static_cast<int>(fs::status(m_dir / "frame").permissions()), 0644);
}

TEST_F(BmpWriterTest, FailsWithoutTouchingAnythingWhenTheTargetCannotBeWritten)
{
    const QImage image = gradientImage(8, 8);
    EXPECT_EQ(categoryOfFailedWrite(m_dir / "gone" / "shot.bmp", image), RuntimeError::Category::WriteFailed);
    EXPECT_TRUE(namesInFolder(m_dir).empty());

    // A folder in the target's place cannot be replaced by a file.
    fs::create_directory(m_dir / "taken.bmp");
    EXPECT_EQ(categoryOfFailedWrite(m_dir / "taken.bmp", image), RuntimeError::Category::WriteFailed);
    EXPECT_EQ(namesInFolder(m_dir), std::vector<std::string>{"taken.bmp"});
    EXPECT_TRUE(fs::is_directory(m_dir / "taken.bmp"));
}

TEST_F(BmpWriterTest, AWriteCutShortKeepsTheOldFile)
{
    const fs::path path = m_dir / "shot.bmp";
    std::ofstream(path) << "the good file";
    // A file-size limit makes the write stop part of the way through, as a full disk does.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const RuntimeError::Category category =
        categoryOfFailedWrite(path, gradientImage(200, 100), std::strerror(EFBIG));
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(category, RuntimeError::Category::WriteFailed);
    EXPECT_EQ(fileText(path), "the good file");
    EXPECT_EQ(namesInFolder(m_dir), std::vector<std::string>{"shot.bmp"});
}

TEST_F(BmpWriterTest, AFullDiskKeepsTheOldFile)
{
    const fs::path mountPoint = m_dir / "small";
    fs::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        SKIP_OR_FAIL_IN_CI("cannot mount a small tmpfs here (" << std::strerror(errno) << "); needs root");
    const std::unique_ptr<const char, int (*)(const char*)> unmount(mountPoint.c_str(), ::umount);
    const fs::path path = mountPoint / "shot.bmp";
    std::ofstream(path) << "the good file";
    // 100 by 100 pixels take about 30 KB; a filler leaves less than that free.
    {
        std::ofstream(mountPoint / "filler", std::ios::binary) << std::string(50 * 1024, 'x');
    }

    EXPECT_EQ(categoryOfFailedWrite(path, gradientImage(100, 100), std::strerror(ENOSPC)),
              RuntimeError::Category::WriteFailed);
    EXPECT_EQ(fileText(path), "the good file");
    EXPECT_EQ(namesInFolder(mountPoint), (std::vector<std::string>{"filler", "shot.bmp"}));
}

} // namespace
