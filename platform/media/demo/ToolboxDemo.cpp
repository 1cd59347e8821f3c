// A plain window with a movie and its controller: the toolbox on its own, before any player.
//
//   toolbox-demo MOVIE [--play] [--edit] [--quit-after SECONDS] [--stats] [--frame-log FILE]
//                [--seek-at SECONDS:MOVIE_SECONDS] [--pause-at SECONDS:PAUSE_SECONDS] [--trace-play]
//
// The window is titled "Toolbox demo - <file name>". --stats prints, when the program ends, how
// long the first frame took to appear, how many frames were shown and dropped, and the movie's
// duration and time scale. --edit enables the controller's editing (shift-click and shift-drag
// on the track select) with the usual keys: Ctrl+X cut, Ctrl+C copy, Ctrl+V paste, Delete
// clear, Ctrl+Z undo.
//
// For measuring sound against picture: --frame-log writes a line "STEADY_NS FRAME" each time a
// paint puts a different frame in the window, STEADY_NS being the steady clock's nanoseconds
// (CLOCK_MONOTONIC) when the paint has been handed to the window system. --seek-at moves to a
// movie time, and --pause-at pauses for a while and plays on, at a time after the start of play.
//
// --trace-play writes "playing 1 frame N" to standard error when the movie starts playing and
// "playing 0 frame N" when it stops, N being the frame shown, so that a test knows when a key
// has taken effect.

#include "media/MovieDiagnostics.h"
#include "media/MovieToolbox.h"
#include "window/MessageWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace {

class DemoWindow : public MessageWindow {
public:
    MovieController controller = nullptr;
    Movie movie = nullptr;
    std::optional<std::uint32_t> firstFrameMs;
    std::FILE* frameLog = nullptr;
    int loggedFrame = -1;
    bool tracePlay = false;
    bool wasPlaying = false;

protected:
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (controller && message == WM_KEYDOWN && editKey(wParam))
            return 0;
        if (controller) {
            MSG msg{handle(), message, wParam, lParam, GetMessageTime(), {}};
            const std::uint32_t pos = GetMessagePos();
            msg.pt = POINT{static_cast<std::int16_t>(pos & 0xFFFF), static_cast<std::int16_t>(pos >> 16)};
            EventRecord event;
            MessageToEvent(msg, &event);
            MCIsPlayerEvent(controller, &event);
            if (message == WM_PAINT && !firstFrameMs && GetMovieDiagnostics(movie).pictureReady)
                firstFrameMs = messageClockMs();
            if (message == WM_PAINT && frameLog)
                logPresentedFrame();
            if (tracePlay)
                traceChangeOfPlay();
        }
        return message == WM_ERASEBKGND ? 1 : defaultWindowProc(message, wParam, lParam);
    }

private:
    void traceChangeOfPlay()
    {
        const MovieDiagnostics now = GetMovieDiagnostics(movie);
        if (now.playing == wasPlaying)
            return;
        wasPlaying = now.playing;
        std::fprintf(stderr, "playing %d frame %d\n", now.playing ? 1 : 0, now.currentFrame);
        std::fflush(stderr);
    }

    void logPresentedFrame()
    {
        const MovieDiagnostics now = GetMovieDiagnostics(movie);
        if (!now.pictureReady || now.currentFrame == loggedFrame)
            return;
        loggedFrame = now.currentFrame;
        const auto steady = std::chrono::steady_clock::now().time_since_epoch();
        std::fprintf(frameLog, "%lld %d\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(steady).count()),
                     now.currentFrame);
        // Flushed at once, after the time is taken, so that a test can follow the log as it grows.
        std::fflush(frameLog);
    }

    bool editKey(WPARAM key)
    {
        const bool control = QApplication::keyboardModifiers() & Qt::ControlModifier;
        if (control && (key == 'X' || key == 'C')) {
            if (Movie piece = key == 'X' ? MCCut(controller) : MCCopy(controller)) {
                PutMovieOnScrap(piece, 0);
                DisposeMovie(piece);
            }
            return true;
        }
        if (control && key == 'V')
            return MCPaste(controller, nullptr), true;
        if (control && key == 'Z')
            return MCUndo(controller), true;
        if (key == VK_DELETE)
            return MCClear(controller), true;
        return false;
    }
};

bool resizeToController(MovieController controller, std::int16_t action, void*, std::intptr_t refCon)
{
    if (action == mcActionControllerSizeChanged) {
        Rect bounds;
        MCGetControllerBoundsRect(controller, &bounds);
        SizePortWindow(GetWindowPort(reinterpret_cast<HWND>(refCon)), bounds.right, bounds.bottom, true);
    }
    return false;
}

// "A:B" as two numbers of seconds; nothing when the text is not that.
std::optional<std::pair<double, double>> secondsPair(const std::string& text)
{
    double first = 0;
    double second = 0;
    if (std::sscanf(text.c_str(), "%lf:%lf", &first, &second) != 2 || first < 0 || second < 0)
        return std::nullopt;
    return std::make_pair(first, second);
}

void scheduleSeekAndPause(QApplication& app, Movie movie, std::optional<std::pair<double, double>> seekAt,
                          std::optional<std::pair<double, double>> pauseAt)
{
    const auto ms = [](double seconds) { return static_cast<int>(seconds * 1000); };
    if (seekAt)
        QTimer::singleShot(ms(seekAt->first), &app, [movie, to = seekAt->second] {
            SetMovieTimeValue(movie, static_cast<TimeValue>(to * GetMovieTimeScale(movie)));
        });
    if (pauseAt) {
        QTimer::singleShot(ms(pauseAt->first), &app, [movie] { StopMovie(movie); });
        QTimer::singleShot(ms(pauseAt->first + pauseAt->second), &app, [movie] { StartMovie(movie); });
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::string path;
    bool play = false;
    bool stats = false;
    bool edit = false;
    bool tracePlay = false;
    double quitAfterSeconds = 0;
    std::string frameLogPath;
    std::optional<std::pair<double, double>> seekAt;
    std::optional<std::pair<double, double>> pauseAt;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--play")
            play = true;
        else if (arg == "--edit")
            edit = true;
        else if (arg == "--stats")
            stats = true;
        else if (arg == "--trace-play")
            tracePlay = true;
        else if (arg == "--quit-after" && i + 1 < argc)
            quitAfterSeconds = std::atof(argv[++i]);
        else if (arg == "--frame-log" && i + 1 < argc)
            frameLogPath = argv[++i];
        else if (arg == "--seek-at" && i + 1 < argc)
            seekAt = secondsPair(argv[++i]);
        else if (arg == "--pause-at" && i + 1 < argc)
            pauseAt = secondsPair(argv[++i]);
        else
            path = arg;
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: toolbox-demo MOVIE [--play] [--edit] [--quit-after SECONDS] [--stats] "
                             "[--frame-log FILE] [--seek-at S:T] [--pause-at S:D] [--trace-play]\n");
        return 2;
    }
    InitializeMovieToolbox(0);
    EnterMovies();

    DemoWindow window;
    window.tracePlay = tracePlay;
    window.setWindowTitle(QStringLiteral("Toolbox demo - %1").arg(QFileInfo(QString::fromStdString(path)).fileName()));
    CGrafPtr port = AssociatePort(window.handle(), nullptr, 0);
    SetPortCurrent(port, nullptr);
    OSErr error = noErr;
    Movie movie = OpenMovieAtPath(path, &error);
    if (!movie) {
        std::fprintf(stderr, "toolbox-demo: cannot open %s as a movie (error %d)\n", path.c_str(), error);
        return 1;
    }
    Rect box;
    GetMovieBox(movie, &box);
    OffsetRect(&box, static_cast<std::int16_t>(-box.left), static_cast<std::int16_t>(-box.top));
    window.movie = movie;
    window.controller = NewMovieController(movie, &box, mcTopLeftMovie);
    MCDoAction(window.controller, mcActionSetKeysEnabled, reinterpret_cast<void*>(1));
    MCEnableEditing(window.controller, edit);
    MCSetActionFilterWithRefCon(window.controller, resizeToController, reinterpret_cast<std::intptr_t>(window.handle()));
    Rect bounds;
    MCGetControllerBoundsRect(window.controller, &bounds);
    SizePortWindow(port, bounds.right, bounds.bottom, false);
    window.show();
    window.setFocus();
    if (!frameLogPath.empty() && !(window.frameLog = std::fopen(frameLogPath.c_str(), "w"))) {
        std::fprintf(stderr, "toolbox-demo: cannot write %s\n", frameLogPath.c_str());
        return 1;
    }
    if (play) {
        QTimer::singleShot(0, [movie] { StartMovie(movie); });
        scheduleSeekAndPause(app, movie, seekAt, pauseAt);
    }
    if (quitAfterSeconds > 0)
        QTimer::singleShot(static_cast<int>(quitAfterSeconds * 1000), &app, &QApplication::quit);

    const int status = app.exec();
    if (stats) {
        const MovieDiagnostics counts = GetMovieDiagnostics(movie);
        std::printf("first_frame_ms %u\nframes_shown %d\nframes_dropped %d\nduration %d\ntime_scale %d\n",
                    window.firstFrameMs.value_or(0), counts.framesShown, counts.framesDropped, GetMovieDuration(movie),
                    GetMovieTimeScale(movie));
    }
    if (window.frameLog)
        std::fclose(window.frameLog);
    DisposeMovieController(window.controller);
    DisposeMovie(movie);
    EndPortAssociation(port);
    ExitMovies();
    TerminateMovieToolbox();
    return status;
}
