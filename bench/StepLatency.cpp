// How long a step forward and a step back take in the toolbox, on a movie given on the command
// line: mid-group, a run of steps back from mid-group to the keyframe (where the frames kept
// behind run out and must be decoded again), and across a keyframe (where the previous group
// must be decoded).
//
//   bench-step MOVIE GOP
//
// Prints a table of median and worst latency in milliseconds for each kind of step, and how many
// steps took longer than a frame lasts.

#include "media/Movie.h"
#include "media/MovieDiagnostics.h"
#include "media/MovieToolbox.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

double stepMs(media::Playback& playback, int delta)
{
    const auto start = std::chrono::steady_clock::now();
    playback.stepFrames(delta);
    playback.picture(); // the step is done when the picture is ready to draw
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* kind, std::vector<double> samples, double frameMs)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    const auto late = std::count_if(samples.begin(), samples.end(), [&](double ms) { return ms > frameMs; });
    std::printf("| %-36s | %6zu | %9.2f | %9.2f | %14td |\n", kind, samples.size(), samples[samples.size() / 2],
                samples.back(), late);
}

// Lets the background decoding settle, as a user's pause between steps does.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

// Goes to a frame and waits until it is shown: a seek into a long group of a large picture may
// take longer than the seek's own wait.
void seekFrame(media::Playback& playback, int index)
{
    playback.seekSeconds(index * playback.durationSeconds() / playback.frameCount(), true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (playback.currentFrame() != index && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        playback.idle();
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench-step MOVIE GOP\n");
        return 2;
    }
    const int gop = std::atoi(argv[2]);
    InitializeMovieToolbox(0);
    EnterMovies();
    Movie movie = OpenMovieAtPath(argv[1], nullptr);
    if (!movie) {
        std::fprintf(stderr, "bench-step: cannot open %s\n", argv[1]);
        return 1;
    }
    media::Playback& playback = *movie->playback;
    std::vector<double> forwardMid, backMid, backRun, forwardKey, backKey;
    for (int group = 1; (group + 1) * gop <= playback.frameCount(); ++group) {
        const int key = group * gop;
        seekFrame(playback, 0); // far away, so nothing of the group is kept
        settle();
        seekFrame(playback, key + gop / 2);
        settle();
        forwardMid.push_back(stepMs(playback, 1));
        settle();
        backMid.push_back(stepMs(playback, -1));
        // Walk back to the keyframe, then step across it into the previous group.
        while (playback.currentFrame() > key) {
            settle();
            backRun.push_back(stepMs(playback, -1));
        }
        settle();
        backKey.push_back(stepMs(playback, -1));
        settle();
        forwardKey.push_back(stepMs(playback, 1));
    }
    const double frameMs = 1000 * playback.durationSeconds() / playback.frameCount();
    std::printf("| %-36s | %6s | %9s | %9s | %14s |\n", "step", "steps", "median ms", "worst ms", "over a frame");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(38, '-').c_str(), std::string(8, '-').c_str(),
                std::string(11, '-').c_str(), std::string(11, '-').c_str(), std::string(16, '-').c_str());
    report("forward, mid-group", forwardMid, frameMs);
    report("back, mid-group", backMid, frameMs);
    report("back, a run of steps to the keyframe", backRun, frameMs);
    report("back, across a keyframe", backKey, frameMs);
    report("forward, across a keyframe", forwardKey, frameMs);
    DisposeMovie(movie);
    ExitMovies();
    return 0;
}
