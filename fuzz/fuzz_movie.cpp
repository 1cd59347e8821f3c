// Opens the input as a movie through the toolbox, as the player does, and then steps, scrubs and
// plays a few frames of it, drawing the picture after every move as the player's view would.
//
// The toolbox opens regular files only, so the bytes go into a memory file, which the toolbox
// opens again by its /proc path. Pictures go to Qt's offscreen platform and sound to SDL's dummy
// driver: nothing needs a display or a sound card. The moves are the same for every input and
// few, so an input costs the open and a handful of decodes whatever length the movie claims.

#include "media/Movie.h"
#include "media/MovieDiagnostics.h"
#include "media/MovieToolbox.h"

#include <QApplication>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

// The toolbox's workers are detached and free their part of a movie on their own threads, after
// DisposeMovie has returned (the sound's worker closes the SDL device too). The fuzzer waits for
// them, so that libFuzzer's leak check, which runs as soon as an input returns, sees the toolbox
// at rest, and one input's work does not run on into the next one's.
constexpr std::chrono::seconds kWorkersWait{3};

std::ptrdiff_t threadCount()
{
    namespace fs = std::filesystem;
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
}

void waitForWorkers(std::ptrdiff_t threadsBefore)
{
    const auto until = std::chrono::steady_clock::now() + kWorkersWait;
    while (threadCount() > threadsBefore && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The input as a file in memory, closed when it goes.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) : m_fd(memfd_create("fuzz-movie", MFD_CLOEXEC))
    {
        if (m_fd < 0)
            fatal("memfd_create");
        for (std::size_t written = 0; written < size;) {
            const ssize_t n = ::write(m_fd, data + written, size - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fatal("writing the memory file");
            written += static_cast<std::size_t>(n);
        }
    }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::string path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

private:
    [[noreturn]] static void fatal(const char* what)
    {
        std::perror(what);
        std::abort();
    }

    int m_fd;
};

// A broken promise of the toolbox is a finding like a crash.
void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz_movie: %s\n", what);
        std::abort();
    }
}

enum class Move { Step, Seek, Scrub, Play, Idle, Pause, Shrink };

// What the player's user does with a movie: steps both ways, across keyframes and past both
// ends, exact seeks and scrubs that leave the frame to come later, playing from the beginning,
// the middle and a hair before the end, which is where playing stops by itself, and a view made
// smaller than the picture.
struct Action {
    Move move;
    double amount = 0; // frames for Step, a share of the duration for Seek and Scrub, of the view for Shrink
};

constexpr Action kActions[] = {
    {Move::Idle},     {Move::Step, 1},  {Move::Step, 1},      {Move::Step, -1},     {Move::Seek, 0.5},
    {Move::Step, -1}, {Move::Step, 3},  {Move::Scrub, 0.25},  {Move::Idle},         {Move::Seek, 1.0},
    {Move::Step, 1},  {Move::Step, -2}, {Move::Seek, 0.0},    {Move::Step, -1},     {Move::Play},
    {Move::Idle},     {Move::Idle},     {Move::Pause},        {Move::Scrub, 0.75},  {Move::Play},
    {Move::Idle},     {Move::Pause},    {Move::Seek, 0.9999}, {Move::Play},         {Move::Idle},
    {Move::Idle},     {Move::Pause},    {Move::Idle},         {Move::Shrink, 0.37}, {Move::Step, -1},
};

// The player draws a movie at its display size, fitted into the screen when it is larger: the
// controller asks for the picture at the movie's rectangle. The screen is the README's.
constexpr QSize kScreen(1280, 1024);

QSize viewSize(const media::Playback& playback)
{
    const QSize size = playback.displaySize();
    if (size.width() <= kScreen.width() && size.height() <= kScreen.height())
        return size;
    return size.scaled(kScreen, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

void draw(media::Playback& playback, QSize size)
{
    const QImage& picture = playback.picture(size);
    require(picture.isNull() || picture.size() == size, "a picture not of the size asked for");
}

void perform(media::Playback& playback, const Action& action)
{
    switch (action.move) {
    case Move::Step:
        playback.stepFrames(static_cast<int>(action.amount));
        break;
    case Move::Seek:
        playback.seekSeconds(action.amount * playback.durationSeconds(), true);
        break;
    case Move::Scrub:
        playback.seekSeconds(action.amount * playback.durationSeconds(), false);
        break;
    case Move::Play:
        playback.play();
        break;
    case Move::Idle:
        playback.idle();
        break;
    case Move::Pause:
        playback.pause();
        break;
    case Move::Shrink: {
        const QSize view = viewSize(playback);
        draw(playback, QSize(static_cast<int>(view.width() * action.amount) + 1,
                             static_cast<int>(view.height() * action.amount) + 1));
        break;
    }
    }
}

void checkPosition(const media::Playback& playback)
{
    const int frames = playback.frameCount();
    require(frames >= 0, "negative frame count");
    require(playback.currentFrame() >= 0 && (frames == 0 || playback.currentFrame() < frames),
            "the frame shown lies outside the movie");
    const double seconds = playback.currentSeconds();
    require(playback.playing() || (seconds >= 0 && seconds <= playback.durationSeconds()),
            "a paused movie's time outside the movie");
}

void exercise(Movie movie)
{
    Rect box;
    GetMovieBox(movie, &box);
    require(box.top == 0 && box.left == 0 && box.bottom >= 0 && box.right >= 0, "a movie box off the origin");
    require(GetMovieDuration(movie) >= 0 && GetMovieTimeScale(movie) > 0,
            "a negative duration or no time scale");
    media::Playback& playback = *movie->playback;
    for (const Action& action : kActions) {
        perform(playback, action);
        checkPosition(playback);
        draw(playback, viewSize(playback));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy"); // sound is decoded and queued, never heard
    static int argc = 1;
    static char name[] = "fuzz_movie";
    static char* argv[] = {name, nullptr};
    // Never destroyed: libFuzzer ends the process with exit(), and a Qt application torn down
    // among the other static objects would crash on its way out.
    static QApplication* app = new QApplication(argc, argv);
    static_cast<void>(app);
    InitializeMovieToolbox(0);
    EnterMovies();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::ptrdiff_t threadsBefore = threadCount();
    {
        const MemoryFile file(data, size);
        OSErr error = noErr;
        Movie movie = OpenMovieAtPath(file.path(), &error);
        require((movie != nullptr) == (error == noErr),
                "a movie without success, or success without a movie");
        if (movie) {
            exercise(movie);
            DisposeMovie(movie);
        }
    }
    waitForWorkers(threadsBefore);
    return 0;
}
