// How long a step forward and a step back take in the toolbox, on a movie given on the command
// line: mid-group, and across a keyframe (where the previous group must be decoded).
//
//   bench-step MOVIE GOP
//
// Prints a table of median and worst latency in milliseconds for each kind of step.

#include "Movie.h"
#include "MovieDiagnostics.h"
#include "MovieToolbox.h"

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

void report(const char* kind, std::vector<double> samples)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    std::printf("| %-32s | %6zu | %9.2f | %9.2f |\n", kind, samples.size(), samples[samples.size() / 2], samples.back());
}

// Lets the background decoding settle, as a user's pause between steps does.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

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
    std::vector<double> forwardMid, backMid, forwardKey, backKey;
    for (int group = 1; (group + 1) * gop <= playback.frameCount(); ++group) {
        const int key = group * gop;
        playback.seekSeconds(0, true); // far away, so nothing of the group is kept
        settle();
        playback.seekSeconds((key + gop / 2) * playback.durationSeconds() / playback.frameCount(), true);
        settle();
        forwardMid.push_back(stepMs(playback, 1));
        settle();
        backMid.push_back(stepMs(playback, -1));
        // Walk back to the keyframe, then step across it into the previous group.
        while (playback.currentFrame() > key) {
            settle();
            playback.stepFrames(-1);
        }
        settle();
        backKey.push_back(stepMs(playback, -1));
        settle();
        forwardKey.push_back(stepMs(playback, 1));
    }
    std::printf("| %-32s | %6s | %9s | %9s |\n", "step", "steps", "median ms", "worst ms");
    std::printf("|%s|%s|%s|%s|\n", std::string(34, '-').c_str(), std::string(8, '-').c_str(),
                std::string(11, '-').c_str(), std::string(11, '-').c_str());
    report("forward, mid-group", forwardMid);
    report("back, mid-group", backMid);
    report("back, across a keyframe", backKey);
    report("forward, across a keyframe", forwardKey);
    DisposeMovie(movie);
    ExitMovies();
    return 0;
}
