/*
 * Makes movies with an external program, opens them through the toolbox and reads the frame
 * numbers drawn in their pictures. A number is read either from the picture the movie shows now or
 * from each frame of a full decode, and both ways end in the same reader, so tests can compare the
 * results. An opened movie belongs to the caller, who disposes of it.
 */
#include "MovieFixture.h"

#include "media/MovieDiagnostics.h"
#include "pictures/FrameCode.h"
#include "pictures/MovieProbe.h"

#include <gtest/gtest.h>

#include <cstring>

namespace mediatest {

std::filesystem::path makeMovie(const ScratchDir& dir, const std::string& name,
                                const std::vector<std::string>& options)
{
    const std::filesystem::path out = dir.path() / name;
    std::vector<std::string> argv{MKMOVIE_PATH, "--out", out.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    const testsupport::CommandResult result = testsupport::runCommand(argv);
    // A function that returns a value cannot use a fatal assertion, so the path comes back even
    // when the maker failed.
    EXPECT_EQ(result.exitCode, 0) << result.err;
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

pictures::RgbImage toRgb(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    pictures::RgbImage out(rgb.width(), rgb.height());
    // Rows are copied one at a time because QImage pads each to a multiple of four bytes while the
    // target is packed: 161 pixels take 483 bytes there but 484 in the QImage.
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
    return pictures::readFrameNumber(toRgb(picture));
}

std::vector<int> decodedNumbers(const std::filesystem::path& path, pictures::PictureRect part)
{
    std::vector<int> numbers;
    pictures::decodeVideoFrames(path.string(), [&](const pictures::DecodedFrame& frame) {
        const pictures::RgbImage picture =
            part.width > 0 ? pictures::crop(frame.picture, part) : frame.picture;
        // The -1 holds the place of an unreadable frame, so an index in the list remains the
        // frame's position in decode order.
        numbers.push_back(pictures::readFrameNumber(picture).value_or(-1));
    });
    return numbers;
}

} // namespace mediatest
