// bench-flatten: opens a movie, clears spans of frames through the controller and saves the
// rest with FlattenMovie, as the player's save-as does, and prints how long the save took.
//
//   bench-flatten IN OUT FPS FIRST:END [FIRST:END ...]
//
// Each FIRST:END clears the frames FIRST to END-1 of the original movie, FPS frames a second: a
// whole number ("25") or a ratio ("30000/1001"), so that the selections are the frames' own times.
// Prints "flatten_seconds S" and "open_seconds S".

#include "media/MovieDiagnostics.h"
#include "media/MovieToolbox.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frames a second as "N" or "N/D": frame F then begins at F * D / N seconds.
struct FrameRate {
    long frames = 0;
    long seconds = 1;
};

std::optional<FrameRate> parseFrameRate(const std::string& text)
{
    FrameRate rate;
    const char* at = text.c_str();
    char* end = nullptr;
    rate.frames = std::strtol(at, &end, 10);
    if (*end == '/')
        rate.seconds = std::strtol(end + 1, &end, 10);
    if (end == at || *end != '\0' || rate.frames <= 0 || rate.seconds <= 0 ||
        rate.frames > std::numeric_limits<TimeScale>::max())
        return std::nullopt;
    return rate;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench-flatten IN OUT FPS FIRST:END [FIRST:END ...]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitializeMovieToolbox(0);
    EnterMovies();
    const std::string out = argv[2];
    const std::optional<FrameRate> rate = parseFrameRate(argv[3]);
    if (!rate) {
        std::fprintf(stderr, "bench-flatten: %s is not a frame rate (N or N/D)\n", argv[3]);
        return 2;
    }
    std::vector<std::pair<int, int>> cuts;
    for (int i = 4; i < argc; ++i) {
        const std::string span = argv[i];
        const auto colon = span.find(':');
        cuts.emplace_back(std::atoi(span.substr(0, colon).c_str()), std::atoi(span.substr(colon + 1).c_str()));
    }
    const auto opening = std::chrono::steady_clock::now();
    OSErr error = noErr;
    Movie movie = OpenMovieAtPath(argv[1], &error);
    if (!movie) {
        std::fprintf(stderr, "bench-flatten: cannot open %s (%d)\n", argv[1], error);
        return 1;
    }
    Rect box;
    GetMovieBox(movie, &box);
    MovieController controller = NewMovieController(movie, &box, mcTopLeftMovie);
    MCEnableEditing(controller, true);
    const double openSeconds = secondsSince(opening);
    // From the last span back, so that each span's frame numbers are still the original ones.
    for (auto span = cuts.rbegin(); span != cuts.rend(); ++span) {
        const auto scale = static_cast<TimeScale>(rate->frames);
        TimeRecord time{std::int64_t{span->first} * rate->seconds, scale, nullptr};
        MCDoAction(controller, mcActionSetSelectionBegin, &time);
        time.value = std::int64_t{span->second - span->first} * rate->seconds;
        MCDoAction(controller, mcActionSetSelectionDuration, &time);
        MCClear(controller);
    }
    unsigned char pascal[256] = {};
    pascal[0] = static_cast<unsigned char>(out.size());
    out.copy(reinterpret_cast<char*>(pascal + 1), out.size());
    FSSpec spec;
    MakeFileSpec(0, 0, pascal, &spec);
    const auto flattening = std::chrono::steady_clock::now();
    error = FlattenMovie(movie, flattenAddMovieToDataFork, &spec, 0x54564F44, smSystemScript,
                         createMovieFileDeleteCurFile, nullptr, nullptr);
    const double flattenSeconds = secondsSince(flattening);
    DisposeMovieController(controller);
    DisposeMovie(movie);
    ExitMovies();
    TerminateMovieToolbox();
    if (error != noErr) {
        std::fprintf(stderr, "bench-flatten: FlattenMovie failed (%d)\n", error);
        return 1;
    }
    std::printf("open_seconds %.4f\nflatten_seconds %.4f\n", openSeconds, flattenSeconds);
    return 0;
}
