// A plain window with a movie and its controller: the toolbox on its own, before any player.
//
//   toolbox-demo MOVIE [--play] [--edit] [--quit-after SECONDS] [--stats]
//
// The window is titled "Toolbox demo - <file name>". --stats prints, when the program ends, how
// long the first frame took to appear, how many frames were shown and dropped, and the movie's
// duration and time scale. --edit enables the controller's editing (shift-click and shift-drag
// on the track select) with the usual keys: Ctrl+X cut, Ctrl+C copy, Ctrl+V paste, Delete
// clear, Ctrl+Z undo.

#include "MessageWindow.h"
#include "MovieToolbox.h"
#include "MovieDiagnostics.h"

#include <QApplication>
#include <QKeyEvent>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <string>

namespace {

class DemoWindow : public MessageWindow {
public:
    MovieController controller = nullptr;
    Movie movie = nullptr;
    std::optional<std::uint32_t> firstFrameMs;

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
        }
        return message == WM_ERASEBKGND ? 1 : defaultWindowProc(message, wParam, lParam);
    }

private:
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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::string path;
    bool play = false;
    bool stats = false;
    bool edit = false;
    double quitAfterSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--play")
            play = true;
        else if (arg == "--edit")
            edit = true;
        else if (arg == "--stats")
            stats = true;
        else if (arg == "--quit-after" && i + 1 < argc)
            quitAfterSeconds = std::atof(argv[++i]);
        else
            path = arg;
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: toolbox-demo MOVIE [--play] [--edit] [--quit-after SECONDS] [--stats]\n");
        return 2;
    }
    InitializeMovieToolbox(0);
    EnterMovies();

    DemoWindow window;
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
    if (play)
        QTimer::singleShot(0, [movie] { StartMovie(movie); });
    if (quitAfterSeconds > 0)
        QTimer::singleShot(static_cast<int>(quitAfterSeconds * 1000), &app, &QApplication::quit);

    const int status = app.exec();
    if (stats) {
        const MovieDiagnostics counts = GetMovieDiagnostics(movie);
        std::printf("first_frame_ms %u\nframes_shown %d\nframes_dropped %d\nduration %d\ntime_scale %d\n",
                    window.firstFrameMs.value_or(0), counts.framesShown, counts.framesDropped, GetMovieDuration(movie),
                    GetMovieTimeScale(movie));
    }
    DisposeMovieController(window.controller);
    DisposeMovie(movie);
    EndPortAssociation(port);
    ExitMovies();
    TerminateMovieToolbox();
    return status;
}
