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
#include "media/Workers.h"

#include <QApplication>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The toolbox's workers free their part of a movie on their own threads, after DisposeMovie has
// returned (the sound's worker closes the SDL device too). The fuzzer waits for them to end, so
// that libFuzzer's leak check, which runs as soon as an input returns, sees the toolbox at rest,
// and one input's work does not run on into the next one's.
constexpr std::chrono::seconds kWorkersWait{3};

// With FUZZ_MOVIE_OUTCOMES naming a file, each input adds one line to it: the open's result and,
// for each move whose outcome does not hang on time (the steps and exact seeks before the first
// play), the frame shown and a hash of its picture. Replays of the same inputs write the same
// lines, or the toolbox answers the same file differently from one run to the next.
std::FILE* outcomes()
{
    static std::FILE* const file = [] {
        const char* path = std::getenv("FUZZ_MOVIE_OUTCOMES");
        return path && *path ? std::fopen(path, "a") : nullptr;
    }();
    return file;
}

std::uint64_t hashOf(const std::uint8_t* bytes, std::size_t size, std::uint64_t hash = 0xcbf29ce484222325ull)
{
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

std::uint64_t hashOf(const QImage& picture)
{
    std::uint64_t hash = hashOf(nullptr, 0);
    for (int y = 0; y < picture.height(); ++y)
        hash = hashOf(picture.constScanLine(y), static_cast<std::size_t>(picture.width()) * 4, hash);
    return hash;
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

const QImage& draw(media::Playback& playback, QSize size)
{
    const QImage& picture = playback.picture(size);
    require(picture.isNull() || picture.size() == size, "a picture not of the size asked for");
    return picture;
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

void exercise(Movie movie, std::string& outcome)
{
    Rect box;
    GetMovieBox(movie, &box);
    require(box.top == 0 && box.left == 0 && box.bottom >= 0 && box.right >= 0, "a movie box off the origin");
    require(GetMovieDuration(movie) >= 0 && GetMovieTimeScale(movie) > 0,
            "a negative duration or no time scale");
    media::Playback& playback = *movie->playback;
    outcome += " frames " + std::to_string(playback.frameCount());
    bool timed = false; // once playing, what is shown depends on the clock
    for (const Action& action : kActions) {
        perform(playback, action);
        checkPosition(playback);
        const QImage& picture = draw(playback, viewSize(playback));
        timed = timed || action.move == Move::Play;
        if (!timed && (action.move == Move::Step || action.move == Move::Seek)) {
            char shown[48];
            std::snprintf(shown, sizeof shown, " %d:%016llx", playback.currentFrame(),
                          static_cast<unsigned long long>(hashOf(picture)));
            outcome += shown;
        }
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
    char input[40];
    std::snprintf(input, sizeof input, "%016llx %zu", static_cast<unsigned long long>(hashOf(data, size)), size);
    std::string outcome = input;
    {
        const MemoryFile file(data, size);
        OSErr error = noErr;
        Movie movie = OpenMovieAtPath(file.path(), &error);
        require((movie != nullptr) == (error == noErr),
                "a movie without success, or success without a movie");
        outcome += " open " + std::to_string(error);
        if (movie) {
            exercise(movie, outcome);
            DisposeMovie(movie);
        }
    }
    media::workers::joinUntil(std::chrono::steady_clock::now() + kWorkersWait);
    if (std::FILE* file = outcomes()) {
        std::fprintf(file, "%s\n", outcome.c_str());
        std::fflush(file);
    }
    return 0;
}
