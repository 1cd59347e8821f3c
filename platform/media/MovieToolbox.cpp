// The toolbox's entry points: handles in, records out, 16-bit results.

#include "MovieToolbox.h"

#include "Controller.h"
#include "MediaFile.h"
#include "Movie.h"
#include "MovieDiagnostics.h"
#include "Workers.h"
#include "window/MessageWindow.h"

#include <QPainter>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <memory>
#include <string>

#include <sys/stat.h>

namespace {

// How often the association gives its window an idle message. Short enough to present 60 fps
// on time, cheap when nothing is due.
constexpr int kIdleIntervalMs = 5;
// One gibibyte, and a limit on each single block FFmpeg asks for, not on the sum of what a movie
// takes.
constexpr std::size_t kMaxAllocationBytes = std::size_t{1} << 30;
// How long exit waits for the workers of the movies that have gone. Their reads were cancelled as
// the movies went, so only a read the system itself holds up (a hung network disk) takes longer;
// such a worker is left to end with the program, as are those of movies never disposed.
constexpr std::chrono::seconds kExitWait{2};

// The state behind the entry points, reached only through toolbox(). It has no lock of its own, so
// calls that touch it must not run at the same time.
struct Toolbox {
    bool started = false;
    // Each record is held by pointer, so a CGrafPtr given out stays valid while other windows come
    // and go in the map.
    std::map<HWND, std::unique_ptr<PortRecord>> ports;
    // Not owned: it points into ports, and EndPortAssociation clears it before the record goes.
    CGrafPtr currentPort = nullptr;
    std::map<std::int16_t, std::shared_ptr<media::MediaFile>> openFiles;
    // Stays within 1 to 32767, so zero and negative numbers are never handed out.
    std::int16_t nextRefNum = 1;
    // Empty until PutMovieOnScrap fills it and again after ExitMovies, which is how MCPaste tells
    // that there is nothing to paste.
    std::optional<media::EditList> scrap;
    // What the last OpenMovieFile or NewMovieFromFile met; no failure when it worked.
    media::Failure lastOpenFailure;
};

Toolbox& toolbox()
{
    static Toolbox instance;
    return instance;
}

// TAVRIN_STALL_READS_OF names a file whose reads hang, as a stalled network filesystem's do, so
// that a test can see the open's deadline pass without a slow disk. Nothing else reads it.
bool stallsReads(const std::string& path)
{
    const char* stalled = std::getenv("TAVRIN_STALL_READS_OF");
    struct stat named {};
    struct stat opened {};
    // Device and inode are compared instead of the paths, so another spelling of the path or a
    // link to the file matches too. A file that cannot be examined does not match.
    return stalled && ::stat(stalled, &named) == 0 && ::stat(path.c_str(), &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// Keeps what an open met for DescribeMovieOpenFailure and gives its result.
OSErr recordOpen(media::Failure failure)
{
    // The failure is moved into the state, so the result is read from the stored record and not
    // from the parameter.
    toolbox().lastOpenFailure = std::move(failure);
    return toolbox().lastOpenFailure.code;
}

// For results that carry no details of their own. Recording noErr also wipes the failure of an
// earlier open, so DescribeMovieOpenFailure goes back to an empty text.
OSErr recordOpen(OSErr result)
{
    return recordOpen(media::Failure{result, media::kindOf(result), {}, {}});
}

} // namespace

// Both settings are global to FFmpeg, so they hold for the whole process and count only for work
// done after this call.
OSErr InitializeMovieToolbox(std::int32_t)
{
    av_log_set_level(AV_LOG_QUIET);
    // A damaged movie asking for an absurd buffer gets an allocation failure, not the memory.
    av_max_alloc(kMaxAllocationBytes);
    return noErr;
}

void TerminateMovieToolbox() { toolbox().started = false; }

OSErr EnterMovies()
{
    toolbox().started = true;
    return noErr;
}

void ExitMovies()
{
    // This drops only the toolbox's references: a file whose movie still lives stays open until
    // that movie lets go of it.
    toolbox().openFiles.clear();
    toolbox().scrap.reset();
    toolbox().started = false;
    // The limit is one point in time for all the workers together, so ten slow ones hold up the
    // exit no longer than one does.
    media::workers::joinUntil(std::chrono::steady_clock::now() + kExitWait);
}

CGrafPtr AssociatePort(HWND window, void*, std::int32_t)
{
    MessageWindow* widget = MessageWindow::fromHandle(window);
    if (!widget)
        return nullptr;
    // The subscript makes an empty slot for a new window and finds the old one for a known window,
    // so associating twice gives the same port. The window is checked first, or an unknown handle
    // would leave an empty slot behind.
    auto& slot = toolbox().ports[window];
    if (!slot) {
        slot = std::make_unique<PortRecord>();
        slot->window = window;
    }
    return slot.get();
}

void StartPortIdling(PortRecord& port)
{
    // Zero means no timer. A second call keeps the one that runs, since overwriting its id would
    // leave a timer that nobody can stop.
    if (port.idleTimerId != 0)
        return;
    if (MessageWindow* widget = MessageWindow::fromHandle(port.window))
        port.idleTimerId = widget->startTimer(kIdleIntervalMs, Qt::PreciseTimer);
}

void StopPortIdling(PortRecord& port)
{
    if (port.idleTimerId == 0)
        return;
    if (MessageWindow* widget = MessageWindow::fromHandle(port.window))
        widget->killTimer(port.idleTimerId);
    // Cleared even when the window has gone and there was no timer left to kill, so that
    // StartPortIdling can start afresh.
    port.idleTimerId = 0;
}

CGrafPtr GetWindowPort(HWND window)
{
    // A lookup with find, since the subscript would add an empty record for every window merely
    // asked about.
    const auto found = toolbox().ports.find(window);
    return found == toolbox().ports.end() ? nullptr : found->second.get();
}

void SetPortCurrent(CGrafPtr port, void*) { toolbox().currentPort = port; }

void EndPortAssociation(CGrafPtr port)
{
    if (!port)
        return;
    auto& ports = toolbox().ports;
    const auto found = ports.find(port->window);
    // Only the very record registered for its window is removed; any other is left alone.
    if (found == ports.end() || found->second.get() != port)
        return;
    // The record holds the timer's id, so the timer must be stopped before the erase below
    // destroys the record.
    StopPortIdling(*port);
    if (toolbox().currentPort == port)
        toolbox().currentPort = nullptr;
    ports.erase(found);
}

void OffsetRect(Rect* rect, std::int16_t horizontal, std::int16_t vertical)
{
    if (!rect)
        return;
    // The sums are made in int and cut back to 16 bits, so the rectangle keeps its size as long as
    // every edge stays within -32768 to 32767.
    rect->left = static_cast<std::int16_t>(rect->left + horizontal);
    rect->right = static_cast<std::int16_t>(rect->right + horizontal);
    rect->top = static_cast<std::int16_t>(rect->top + vertical);
    rect->bottom = static_cast<std::int16_t>(rect->bottom + vertical);
}

void SizePortWindow(CGrafPtr port, std::int16_t width, std::int16_t height, bool redraw)
{
    if (!port || width < 0 || height < 0)
        return;
    if (MessageWindow* widget = MessageWindow::fromHandle(port->window))
        widget->setClientSize(QSize(width, height), redraw);
}

OSErr MakeFileSpec(std::int16_t vRefNum, std::int32_t parID, const unsigned char* pascalPath, FSSpec* spec)
{
    if (!pascalPath || !spec)
        return paramErr;
    spec->vRefNum = vRefNum;
    spec->parID = parID;
    // The length byte is copied along with the characters: a name of 3 takes 4 bytes, and the
    // longest, 255, takes 256, which the name field must have room for.
    std::copy(pascalPath, pascalPath + 1 + pascalPath[0], spec->name);
    // An empty name still fills the record, but is reported as a file not found.
    return pascalPath[0] == 0 ? fnfErr : noErr;
}

OSErr OpenMovieFile(const FSSpec* spec, std::int16_t* resRefNum, std::int8_t permission)
{
    if (!spec || !resRefNum || permission != fsRdPerm)
        return recordOpen(paramErr);
    // The name alone is the path; the volume and folder numbers in the record are not consulted.
    // The length comes from the first byte, so no terminating zero is needed.
    const std::string path(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
    auto file = media::MediaFile::open(path);
    if (!file.ok())
        return recordOpen(file.failure());
    // Set before the file gets its number, so that no movie can read from it without the fault.
    if (stallsReads(path))
        file.value()->setReadFault(media::ReadFault::Hold);
    Toolbox& state = toolbox();
    const std::int16_t refNum = state.nextRefNum;
    // After 32767 the count starts again at 1, where adding one would leave the 16-bit range.
    state.nextRefNum = static_cast<std::int16_t>(refNum == 32767 ? 1 : refNum + 1);
    state.openFiles[refNum] = file.take();
    *resRefNum = refNum;
    return recordOpen(noErr);
}

// On success the caller owns the movie and ends it with DisposeMovie; on failure the handle is
// null. The movie takes the port current at this moment, so the port must be set before the call.
OSErr NewMovieFromFile(Movie* movie, std::int16_t resRefNum, std::int16_t*, unsigned char*, std::int16_t,
                       bool* dataRefWasChanged)
{
    if (!movie)
        return recordOpen(paramErr);
    *movie = nullptr;
    if (dataRefWasChanged)
        *dataRefWasChanged = false;
    const auto found = toolbox().openFiles.find(resRefNum);
    if (found == toolbox().openFiles.end())
        return recordOpen(paramErr);
    auto loaded = MovieRecord::load(found->second);
    if (!loaded.ok())
        return recordOpen(loaded.failure());
    *movie = loaded.take().release();
    (*movie)->port = toolbox().currentPort;
    return recordOpen(noErr);
}

// Tells of the latest recorded open only, so it must be asked before another file is opened.
std::string DescribeMovieOpenFailure()
{
    const media::Failure& failure = toolbox().lastOpenFailure;
    return failure.code == noErr ? std::string() : media::describeFailure(failure);
}

OSErr CloseMovieFile(std::int16_t resRefNum)
{
    // The movie keeps its own reference to the file; closing only drops the number.
    return toolbox().openFiles.erase(resRefNum) ? noErr : paramErr;
}

Movie NewMovie(std::int32_t)
{
    Movie movie = MovieRecord::makeEmpty().release();
    movie->port = toolbox().currentPort;
    return movie;
}

void DisposeMovie(Movie movie) { delete movie; }

void GetMovieBox(Movie movie, Rect* box)
{
    if (movie && box)
        *box = movie->naturalBox;
}

// Zero stands for no movie, so a caller that divides by the scale must check for it.
TimeScale GetMovieTimeScale(Movie movie) { return movie ? movie->timeScale : 0; }

TimeValue GetMovieDuration(Movie movie) { return movie ? movie->duration : 0; }

OSErr UpdateMovie(Movie movie)
{
    if (!movie)
        return paramErr;
    // Asked from inside the window's own paint, the movie is being drawn already; asking for
    // another paint there would repaint for ever.
    const MessageWindow* window = movie->port ? MessageWindow::fromHandle(movie->port->window) : nullptr;
    // A movie without a port, or whose window is not found, counts as not being painted and is
    // still invalidated.
    if (movie->controller && !(window && window->painting()))
        movie->controller->invalidate();
    return noErr;
}

OSErr PutMovieOnScrap(Movie movie, std::int32_t)
{
    if (!movie)
        return paramErr;
    // The scrap takes its own copy of the edit list, so it can be pasted after the movie has been
    // disposed of.
    toolbox().scrap = movie->edits;
    return noErr;
}

MovieController NewMovieController(Movie movie, const Rect* movieRect, std::int32_t)
{
    // A movie has one controller at a time; a second is refused until DisposeMovieController has
    // cleared the first.
    if (!movie || !movieRect || movie->controller)
        return nullptr;
    movie->controller = new ControllerRecord(*movie, *movieRect);
    movie->controller->invalidate();
    movie->controller->keepIdling(); // the first frame may still be on its way
    return movie->controller;
}

void DisposeMovieController(MovieController controller)
{
    if (!controller)
        return;
    controller->invalidate();
    // The movie must still exist here, so a controller goes before its movie. Clearing the pointer
    // keeps UpdateMovie and the play calls from reaching a deleted controller, and lets a new one
    // be made.
    controller->movie().controller = nullptr;
    delete controller;
}

ComponentResult MCIsPlayerEvent(MovieController controller, const EventRecord* event)
{
    // Zero, not an error code: it tells the caller that the event was not taken and is still its
    // own to handle.
    if (!controller || !event)
        return 0;
    return controller->handleEvent(*event);
}

ComponentResult MCGetControllerBoundsRect(MovieController controller, Rect* bounds)
{
    if (!controller || !bounds)
        return paramErr;
    *bounds = controller->bounds();
    return noErr;
}

ComponentResult MCEnableEditing(MovieController controller, bool enabled)
{
    if (!controller)
        return paramErr;
    controller->setEditingEnabled(enabled);
    return noErr;
}

// The cut piece comes back as a movie of its own for the caller to dispose of. It reaches the
// scrap only if the caller passes it to PutMovieOnScrap.
Movie MCCut(MovieController controller)
{
    if (!controller)
        return nullptr;
    Movie movie = controller->cut();
    if (movie)
        movie->port = toolbox().currentPort;
    return movie;
}

Movie MCCopy(MovieController controller)
{
    if (!controller)
        return nullptr;
    Movie movie = controller->copy();
    if (movie)
        movie->port = toolbox().currentPort;
    return movie;
}

ComponentResult MCPaste(MovieController controller, Movie source)
{
    if (!controller)
        return paramErr;
    // A movie given by the caller wins over the scrap, which is neither read nor changed then.
    if (source)
        return controller->paste(source->edits);
    if (!toolbox().scrap)
        return noScrapErr;
    return controller->paste(*toolbox().scrap);
}

ComponentResult MCClear(MovieController controller) { return controller ? controller->clear() : paramErr; }

ComponentResult MCUndo(MovieController controller) { return controller ? controller->undo() : paramErr; }

ComponentResult MCSetActionFilterWithRefCon(MovieController controller, MCActionFilterWithRefCon filter,
                                            std::intptr_t refCon)
{
    if (!controller)
        return paramErr;
    controller->setFilter(filter, refCon);
    return noErr;
}

ComponentResult MCDoAction(MovieController controller, std::int16_t action, void* params)
{
    if (!controller)
        return paramErr;
    // What params points to depends on the action, so the caller must pass the type that action
    // expects; nothing here can check it.
    return controller->doAction(action, params);
}

// The record is filled by position, so the members of EventRecord must keep the order used here.
void MessageToEvent(const MSG& message, EventRecord* event)
{
    if (!event)
        return;
    *event = EventRecord{message.hwnd, message.message, message.wParam, message.lParam, message.time, message.pt};
}

MovieDiagnostics GetMovieDiagnostics(Movie movie)
{
    MovieDiagnostics diagnostics;
    // Without a movie the defaults go back: all counts zero, not playing and no picture.
    if (!movie)
        return diagnostics;
    media::Playback& playback = *movie->playback;
    diagnostics.currentFrame = playback.currentFrame();
    diagnostics.frameCount = playback.frameCount();
    diagnostics.framesShown = playback.statistics().framesShown;
    diagnostics.framesDropped = playback.statistics().framesDropped;
    diagnostics.playing = playback.playing();
    diagnostics.pictureReady = !playback.picture().isNull();
    diagnostics.currentSeconds = playback.currentSeconds();
    return diagnostics;
}

void StartMovie(Movie movie)
{
    if (movie) {
        // Playback starts before the controller is told, so that the controller finds a playing
        // movie when it is asked to keep idling.
        movie->playback->play();
        if (movie->controller) {
            movie->controller->keepIdling();
            movie->controller->invalidate();
        }
    }
}

void StopMovie(Movie movie)
{
    if (movie) {
        movie->playback->pause();
        if (movie->controller)
            movie->controller->invalidate();
    }
}

void SetMovieTimeValue(Movie movie, TimeValue time)
{
    if (movie) {
        // Made a double before the division, to keep the fraction: time 900 at scale 600 is 1.5
        // seconds, where whole numbers would give 1.
        movie->playback->seekSeconds(static_cast<double>(time) / movie->timeScale, false);
        if (movie->controller) {
            // Needed for a paused movie too, since the frame at the new time may still have to be
            // decoded.
            movie->controller->keepIdling();
            movie->controller->invalidate();
        }
    }
}

Movie OpenMovieAtPath(const std::string& path, OSErr* error)
{
    OSErr result = paramErr;
    Movie movie = nullptr;
    // A Pascal string keeps its length in one byte, so a path over 255 bytes is refused with
    // paramErr instead of being cut to another file's name.
    if (path.size() <= 255) {
        unsigned char pascal[256] = {};
        pascal[0] = static_cast<unsigned char>(path.size());
        std::copy(path.begin(), path.end(), pascal + 1);
        FSSpec spec;
        std::int16_t refNum = 0;
        result = MakeFileSpec(0, 0, pascal, &spec);
        if (result == noErr)
            result = OpenMovieFile(&spec, &refNum, fsRdPerm);
        if (result == noErr) {
            result = NewMovieFromFile(&movie, refNum, nullptr, nullptr, newMovieActive, nullptr);
            // Closed whether or not the movie loaded, or the number would stay taken. The result
            // of closing is dropped so that the load's own result is the one reported.
            CloseMovieFile(refNum);
        }
    }
    if (error)
        *error = result;
    return movie;
}
