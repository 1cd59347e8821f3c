#pragma once
// Movies made for a test, and the toolbox calls a test needs to open and look at them.

#include "Process.h"
#include "media/Movie.h"
#include "media/MovieToolbox.h"
#include "pictures/Image.h"

#include <QImage>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mediatest {

// A folder of its own for each test, removed afterwards.
using ScratchDir = testsupport::TempDir;

// Runs the sample-movie maker; arguments as on its command line.
std::filesystem::path makeMovie(const ScratchDir& dir, const std::string& name,
                                const std::vector<std::string>& options);

// OpenMovieFile + NewMovieFromFile + CloseMovieFile, as the player calls them.
struct Opened {
    OSErr error = noErr; // the first failing call's result
    Movie movie = nullptr;
};
Opened openMovie(const std::string& path);

pictures::RgbImage toRgb(const QImage& image);
// The frame number the picture shown by the movie carries, or nothing.
std::optional<int> shownFrameNumber(Movie movie);
// The number every frame FFmpeg decodes carries, in the order it decodes them, read from the part
// of the picture given (all of it when empty); -1 for a frame without one.
std::vector<int> decodedNumbers(const std::filesystem::path& path, pictures::PictureRect part = {});

} // namespace mediatest
