#include "MovieFixture.h"

#include "FrameCode.h"
#include "MovieDiagnostics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

namespace mediatest {

ScratchDir::ScratchDir()
{
    std::random_device random;
    m_path = std::filesystem::temp_directory_path() / ("media-test-" + std::to_string(random()));
    std::filesystem::create_directories(m_path);
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path makeMovie(const ScratchDir& dir, const std::string& name, const std::vector<std::string>& options)
{
    const std::filesystem::path out = dir.path(name);
    std::ostringstream command;
    command << "'" << MKMOVIE_PATH << "' --out '" << out.string() << "'";
    for (const std::string& option : options)
        command << " '" << option << "'";
    const int status = std::system(command.str().c_str());
    EXPECT_EQ(status, 0) << command.str();
    return out;
}

Opened openMovie(const std::string& path)
{
    Opened result;
    OSErr error = noErr;
    result.movie = OpenMovieAtPath(path, &error);
    result.error = error;
    return result;
}

testsupport::RgbImage toRgb(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    testsupport::RgbImage out(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(out.rgb.data() + static_cast<std::size_t>(y) * rgb.width() * 3, rgb.constScanLine(y),
                    static_cast<std::size_t>(rgb.width()) * 3);
    return out;
}

std::optional<int> shownFrameNumber(Movie movie)
{
    const QImage& picture = movie->playback->picture();
    if (picture.isNull())
        return std::nullopt;
    return testsupport::readFrameNumber(toRgb(picture));
}

} // namespace mediatest
