// How long the toolbox takes to open a movie, and the pictures it shows at the frames asked for,
// for bench/container_open.py to hold against FFmpeg's own decode.
//
//   bench-open MOVIE OUT_DIR FRAME...
//
// Prints "open_ms N", "frames N" and "seconds S", then goes to each frame in the order given
// (each a seek, or a step where it is the next or previous frame) and writes the picture shown
// as OUT_DIR/frame-N.bgra (rows of 4-byte pixels, no padding), printing "picture N WxH" and
// "move_ms N" for each.

#include "media/Movie.h"
#include "media/MovieDiagnostics.h"
#include "media/MovieToolbox.h"

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Goes to a frame and waits until it is shown: a seek deep into a long file may take longer
// than the seek's own wait.
void goTo(media::Playback& playback, int index)
{
    const int delta = index - playback.currentFrame();
    if (delta == 1 || delta == -1) {
        playback.stepFrames(delta);
    } else {
        playback.seekSeconds(index * playback.durationSeconds() / playback.frameCount(), true);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (playback.currentFrame() != index && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        playback.idle();
    }
}

bool writePicture(const QImage& shown, const std::string& path)
{
    const QImage picture = shown.convertToFormat(QImage::Format_ARGB32);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = true;
    for (int y = 0; y < picture.height() && ok; ++y)
        ok = std::fwrite(picture.constScanLine(y), 4, static_cast<size_t>(picture.width()), out) ==
             static_cast<size_t>(picture.width());
    return std::fclose(out) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench-open MOVIE OUT_DIR FRAME...\n");
        return 2;
    }
    InitializeMovieToolbox(0);
    EnterMovies();
    const auto started = std::chrono::steady_clock::now();
    OSErr error = noErr;
    Movie movie = OpenMovieAtPath(argv[1], &error);
    const double openMs = msSince(started);
    if (!movie) {
        std::fprintf(stderr, "bench-open: cannot open %s (error %d after %.0f ms)\n", argv[1], error, openMs);
        return 1;
    }
    media::Playback& playback = *movie->playback;
    std::printf("open_ms %.1f\nframes %d\nseconds %.3f\n", openMs, playback.frameCount(),
                playback.durationSeconds());
    int status = 0;
    for (int i = 3; i < argc; ++i) {
        const int index = std::atoi(argv[i]);
        const auto moveStarted = std::chrono::steady_clock::now();
        goTo(playback, index);
        const QImage& picture = playback.picture();
        std::printf("move_ms %.1f\n", msSince(moveStarted));
        const std::string path = std::string(argv[2]) + "/frame-" + std::to_string(index) + ".bgra";
        if (playback.currentFrame() != index || !writePicture(picture, path)) {
            std::fprintf(stderr, "bench-open: frame %d not shown (at %d)\n", index, playback.currentFrame());
            status = 1;
            continue;
        }
        std::printf("picture %d %dx%d\n", index, picture.width(), picture.height());
    }
    std::fflush(stdout);
    DisposeMovie(movie);
    ExitMovies();
    return status;
}
