// The cost of one frame of the grabber's sequence loop, without its windows: copy what the screen
// shows in a window into a retained image, ask the free space, save the image as a BMP file, ask
// the free space again; and the same loop held to evenly spaced markers.
//
//   bench-capture cost WINDOW FRAMES FOLDER        prints the median and mean milliseconds a frame
//   bench-capture rate WINDOW FPS SECONDS FOLDER   prints missed markers and capture lateness
//
// WINDOW is an X window id; the copies have the size of its client area.

#include "BmpWriter.h"
#include "DeviceContext.h"
#include "MKadrel.h"
#include "WindowSystem.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Capture {
    HWND window = 0;
    QImage image;
    std::string folder;
    int sequence = 0;

    void frame()
    {
        const HDC source = GetDC(window);
        PixelBuffer buffer{image.bits(), image.width(), image.height(), static_cast<int>(image.bytesPerLine()),
                           PixelLayout::Xrgb32};
        StretchBlt(buffer, 0, 0, image.width(), image.height(), source, 0, 0, image.width(), image.height(), SRCCOPY);
        ReleaseDC(window, source);
        FreeBytesOnDrive(folder);
        char name[32];
        std::snprintf(name, sizeof name, "/shot%04d.bmp", sequence++ % 10000);
        WriteBmpFile(folder + name, image);
        FreeBytesOnDrive(folder);
    }
};

double ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

int cost(Capture& capture, int frames)
{
    std::vector<double> costs;
    for (int i = 0; i < frames; ++i) {
        const auto start = Clock::now();
        capture.frame();
        costs.push_back(ms(Clock::now() - start));
    }
    double sum = 0;
    for (double value : costs)
        sum += value;
    std::printf("median_ms %.3f\nmean_ms %.3f\n", percentile(costs, 0.5), sum / costs.size());
    return 0;
}

// The sequence loop's schedule: frame k is due at k / fps after the base; a late frame is taken
// at once and the schedule stays anchored to the base.
int rate(Capture& capture, double fps, double seconds)
{
    const int frames = static_cast<int>(fps * seconds) + 1;
    std::vector<double> lateness;
    int missed = 0;
    const auto base = Clock::now();
    for (int k = 0; k < frames; ++k) {
        const auto due = base + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(k / fps));
        if (Clock::now() > due && k > 0)
            ++missed;
        while (Clock::now() <= due) {
        }
        lateness.push_back(ms(Clock::now() - due));
        capture.frame();
    }
    std::printf("missed %d\nlate_median_ms %.3f\nlate_p99_ms %.3f\n", missed, percentile(lateness, 0.5),
                percentile(lateness, 0.99));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench-capture cost WINDOW FRAMES FOLDER | rate WINDOW FPS SECONDS FOLDER\n");
        return 2;
    }
    const std::string mode = argv[1];
    Capture capture;
    capture.window = std::strtoul(argv[2], nullptr, 10);
    RECT client;
    if (!GetClientRect(capture.window, &client)) {
        std::fprintf(stderr, "bench-capture: no window %s\n", argv[2]);
        return 1;
    }
    capture.image = QImage(client.right, client.bottom, QImage::Format_RGB32);
    if (mode == "cost") {
        capture.folder = argv[4];
        return cost(capture, std::atoi(argv[3]));
    }
    if (mode == "rate" && argc >= 6) {
        capture.folder = argv[5];
        return rate(capture, std::atof(argv[3]), std::atof(argv[4]));
    }
    return 2;
}
