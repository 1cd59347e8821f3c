// The cost of one frame of the grabber's sequence loop, without its windows: copy what the screen
// shows in a window into a retained image, ask the free space, save the image as a BMP file, ask
// the free space again; and the same loop held to evenly spaced markers.
//
//   bench-capture cost WINDOW FRAMES FOLDER        prints the median and mean milliseconds a frame,
//                                                  and the median of each step
//   bench-capture rate WINDOW FPS SECONDS FOLDER [X Y WIDTH HEIGHT]
//                                                  prints missed markers and capture lateness; the
//                                                  copies are of that rectangle of the window when
//                                                  it is given (a player's picture on the screen)
//   bench-capture server WINDOW FRAMES             prints the median milliseconds of the X server's
//                                                  MIT-SHM copy of the area alone, the part of a
//                                                  frame no grabber avoids
//   bench-capture floor WINDOW FRAMES FOLDER       prints the median and mean milliseconds of that
//                                                  copy and of writing a new file of the BMP's
//                                                  length in the loop's pieces, a frame's floor
//
// WINDOW is an X window id; the copies have the size of its client area.

#include "MKadrel.h"
#include "forms/BmpWriter.h"
#include "windowing/DeviceContext.h"
#include "windowing/WindowSystem.h"

#include <QImage>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using windowing::GetClientRect;

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Milliseconds of each step of the frames taken so far.
struct StepTimes {
    std::vector<double> copy;
    std::vector<double> freeSpace;
    std::vector<double> save;
};

struct Capture {
    HWND window = nullptr;
    int sourceX = 0;
    int sourceY = 0;
    QImage image;
    std::string folder;
    int sequence = 0;
    StepTimes steps;

    void frame()
    {
        const auto start = Clock::now();
        const HDC source = GetDC(window);
        PixelBuffer buffer{image.bits(), image.width(), image.height(),
                           static_cast<int>(image.bytesPerLine()), PixelLayout::Xrgb32};
        StretchBlt(buffer, 0, 0, image.width(), image.height(), source, sourceX, sourceY, image.width(),
                   image.height(), SRCCOPY);
        ReleaseDC(window, source);
        const auto copied = Clock::now();
        FreeBytesOnDrive(folder);
        const auto asked = Clock::now();
        char name[32];
        std::snprintf(name, sizeof name, "/shot%04d.bmp", sequence++ % 10000);
        WriteBmpFile(folder + name, image);
        const auto saved = Clock::now();
        FreeBytesOnDrive(folder);
        steps.copy.push_back(ms(copied - start));
        steps.freeSpace.push_back(ms(asked - copied) + ms(Clock::now() - saved));
        steps.save.push_back(ms(saved - asked));
    }
};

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
    std::printf(
        "median_ms %.3f\nmean_ms %.3f\ncopy_median_ms %.3f\nsave_median_ms %.3f\nfree_median_ms %.3f\n",
        percentile(costs, 0.5), sum / costs.size(), percentile(capture.steps.copy, 0.5),
        percentile(capture.steps.save, 0.5), percentile(capture.steps.freeSpace, 0.5));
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
        const auto due =
            base + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(k / fps));
        if (Clock::now() > due && k > 0)
            ++missed;
        // The grabber sleeps until a marker, as this does, so that a player on the same cores
        // gets them while it waits.
        std::this_thread::sleep_until(due);
        lateness.push_back(ms(Clock::now() - due));
        capture.frame();
    }
    std::printf("missed %d\nlate_median_ms %.3f\nlate_p99_ms %.3f\n", missed, percentile(lateness, 0.5),
                percentile(lateness, 0.99));
    return 0;
}

// One shared segment, attached once, filled by the server again and again.
class ServerCopy {
public:
    ServerCopy(HWND window, int width, int height) : m_display(XOpenDisplay(nullptr))
    {
        if (m_display == nullptr || !XShmQueryExtension(m_display))
            return;
        Window child = 0;
        XTranslateCoordinates(m_display, windowIdOf(window), DefaultRootWindow(m_display), 0, 0, &m_x, &m_y,
                              &child);
        m_image =
            XShmCreateImage(m_display, DefaultVisual(m_display, DefaultScreen(m_display)),
                            static_cast<unsigned>(DefaultDepth(m_display, DefaultScreen(m_display))), ZPixmap,
                            nullptr, &m_segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
        m_segment.shmid =
            shmget(IPC_PRIVATE, static_cast<std::size_t>(m_image->bytes_per_line) * height, IPC_CREAT | 0600);
        m_segment.shmaddr = m_image->data = static_cast<char*>(shmat(m_segment.shmid, nullptr, 0));
        shmctl(m_segment.shmid, IPC_RMID, nullptr);
        XShmAttach(m_display, &m_segment);
        XSync(m_display, False);
    }

    ~ServerCopy()
    {
        if (m_image == nullptr)
            return;
        XShmDetach(m_display, &m_segment);
        XSync(m_display, False);
        shmdt(m_segment.shmaddr);
        m_image->data = nullptr;
        XDestroyImage(m_image);
        XCloseDisplay(m_display);
    }

    ServerCopy(const ServerCopy&) = delete;
    ServerCopy& operator=(const ServerCopy&) = delete;

    bool usable() const { return m_image != nullptr; }
    void copy() { XShmGetImage(m_display, DefaultRootWindow(m_display), m_image, m_x, m_y, AllPlanes); }

private:
    Display* m_display;
    XShmSegmentInfo m_segment{};
    XImage* m_image = nullptr;
    int m_x = 0;
    int m_y = 0;
};

int serverCopy(HWND window, int width, int height, int frames)
{
    ServerCopy server(window, width, height);
    if (!server.usable())
        return 1;
    std::vector<double> costs;
    for (int i = 0; i < frames; ++i) {
        const auto start = Clock::now();
        server.copy();
        costs.push_back(ms(Clock::now() - start));
    }
    std::printf("server_median_ms %.3f\n", percentile(costs, 0.5));
    return 0;
}

// The part of a frame that no grabber avoids, measured the way a frame of ours is: the server's
// copy of the area, then a new file of the 24-bit BMP's length written into the same folder in
// the same quarter-megabyte pieces, from a buffer that stays in the cache.
int floorCost(HWND window, int width, int height, int frames, const std::string& folder)
{
    ServerCopy server(window, width, height);
    if (!server.usable())
        return 1;
    const std::size_t fileBytes = 54 + (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4 * height;
    const std::vector<char> piece(256 * 1024, 0);
    std::vector<double> costs;
    for (int i = 0; i < frames; ++i) {
        const auto start = Clock::now();
        server.copy();
        char name[32];
        std::snprintf(name, sizeof name, "/floor%04d.bmp", i % 10000);
        const int fd = ::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return 1;
        for (std::size_t left = fileBytes; left > 0;) {
            const ssize_t written = ::write(fd, piece.data(), std::min(left, piece.size()));
            if (written <= 0)
                return 1;
            left -= static_cast<std::size_t>(written);
        }
        ::close(fd);
        costs.push_back(ms(Clock::now() - start));
    }
    double sum = 0;
    for (double value : costs)
        sum += value;
    std::printf("median_ms %.3f\nmean_ms %.3f\n", percentile(costs, 0.5), sum / costs.size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: bench-capture cost WINDOW FRAMES FOLDER | rate WINDOW FPS SECONDS FOLDER | "
                     "server WINDOW FRAMES | floor WINDOW FRAMES FOLDER\n");
        return 2;
    }
    const std::string mode = argv[1];
    Capture capture;
    capture.window = windowHandleOfId(std::strtoul(argv[2], nullptr, 10));
    RECT client;
    if (!GetClientRect(capture.window, &client)) {
        std::fprintf(stderr, "bench-capture: no window %s\n", argv[2]);
        return 1;
    }
    if (mode == "server")
        return serverCopy(capture.window, client.right, client.bottom, std::atoi(argv[3]));
    if (mode == "floor" && argc >= 5)
        return floorCost(capture.window, client.right, client.bottom, std::atoi(argv[3]), argv[4]);
    capture.image = QImage(client.right, client.bottom, QImage::Format_RGB32);
    if (mode == "cost" && argc >= 5) {
        capture.folder = argv[4];
        return cost(capture, std::atoi(argv[3]));
    }
    if (mode == "rate" && argc >= 10) {
        capture.sourceX = std::atoi(argv[6]);
        capture.sourceY = std::atoi(argv[7]);
        capture.image = QImage(std::atoi(argv[8]), std::atoi(argv[9]), QImage::Format_RGB32);
    }
    if (mode == "rate" && argc >= 6) {
        capture.folder = argv[5];
        return rate(capture, std::atof(argv[3]), std::atof(argv[4]));
    }
    return 2;
}
