#pragma once
// The movie toolbox: movie files, movies, the standard movie controller and window ports.
//
// This is the only way the player reaches movies. Results are signed 16-bit codes, 0 for
// success. Everything here runs on the GUI thread; decoding and sound run on the toolbox's own
// worker threads, which callers never see. A movie draws into the window whose port was current
// when it was made; the controller draws its bar under the movie in the same window, plays the
// movie as the port association delivers its periodic idle messages (WM_TIMER messages with the
// association's timer id, routed through the window's own message handling into
// MCIsPlayerEvent), and follows clicks and keys given to it the same way.

#include "window/WindowTypes.h"

#include <cstdint>
#include <string>

using OSErr = std::int16_t;
using ComponentResult = std::int32_t;
using TimeValue = std::int32_t;
using TimeScale = std::int32_t;
using OSType = std::uint32_t;    // four characters, as 'TVOD'
using ScriptCode = std::int16_t;

inline constexpr OSErr noErr = 0;
inline constexpr OSErr paramErr = -50;
inline constexpr OSErr fnfErr = -43;        // no such file
inline constexpr OSErr permErr = -54;       // not a regular file, or not readable
inline constexpr OSErr memFullErr = -108;
inline constexpr OSErr invalidMovie = -2010;
inline constexpr OSErr badImageDescription = -2001; // the movie's picture cannot be shown
inline constexpr OSErr movieTooLarge = -2014;       // does not fit the 16-bit rectangle or our caps
inline constexpr OSErr badFileFormat = -208;        // not a movie we read
inline constexpr OSErr readErr = -19;
inline constexpr OSErr noScrapErr = -100; // nothing on the scrap to paste
inline constexpr OSErr dupFNErr = -48;    // the file exists and is not to be replaced
inline constexpr OSErr dskFulErr = -34;   // no room left on the disk
inline constexpr OSErr wrPermErr = -61;   // the folder or file cannot be written
inline constexpr OSErr ioErr = -36;       // writing failed

struct Rect {
    std::int16_t top = 0;
    std::int16_t left = 0;
    std::int16_t bottom = 0;
    std::int16_t right = 0;
};

struct TimeBaseRecord;
using TimeBase = TimeBaseRecord*;

struct TimeRecord {
    std::int64_t value = 0;
    TimeScale scale = 0;
    TimeBase base = nullptr;
};

// A file specification: the full path as a length-prefixed string.
struct FSSpec {
    std::int16_t vRefNum = 0;
    std::int32_t parID = 0;
    unsigned char name[256] = {};
};

struct MovieRecord;
using Movie = MovieRecord*;
struct ControllerRecord;
using MovieController = ControllerRecord*;
struct PortRecord;
using CGrafPtr = PortRecord*;

// An event as the controller reads it: a window message with its time and cursor position.
struct EventRecord {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::uint32_t when = 0;
    POINT where;
};

// Start and stop.
OSErr InitializeMovieToolbox(std::int32_t flags);
void TerminateMovieToolbox();
OSErr EnterMovies();
void ExitMovies();

// Window binding.
CGrafPtr AssociatePort(HWND window, void* storage, std::int32_t flags);
CGrafPtr GetWindowPort(HWND window); // the window's port, or none
void SetPortCurrent(CGrafPtr port, void* device);
void EndPortAssociation(CGrafPtr port);
void OffsetRect(Rect* rect, std::int16_t horizontal, std::int16_t vertical);
// Makes the port window's drawing area exactly width x height and sends it WM_SIZE.
void SizePortWindow(CGrafPtr port, std::int16_t width, std::int16_t height, bool redraw);

// Files.
OSErr MakeFileSpec(std::int16_t vRefNum, std::int32_t parID, const unsigned char* pascalPath, FSSpec* spec);
OSErr OpenMovieFile(const FSSpec* spec, std::int16_t* resRefNum, std::int8_t permission);
OSErr NewMovieFromFile(Movie* movie, std::int16_t resRefNum, std::int16_t* resId, unsigned char* resName,
                       std::int16_t flags, bool* dataRefWasChanged);
OSErr CloseMovieFile(std::int16_t resRefNum);
// Writes the movie with all its data into one new self-contained movie file. The new file
// takes the place of the old one only once it is whole and has been read back; a failure leaves
// an existing file as it was. Creator and script are recorded nowhere: a Linux file has no
// creator, and its name is already Unicode. Without createMovieFileDeleteCurFile an existing
// file is not replaced (dupFNErr).
OSErr FlattenMovie(Movie movie, std::int32_t flattenFlags, const FSSpec* file, OSType creator, ScriptCode script,
                   std::int32_t createFlags, std::int16_t* resId, const unsigned char* resName);
// A short sentence saying what an error result means, for messages.
const char* DescribeMovieError(OSErr error);
// Why the last OpenMovieFile or NewMovieFromFile failed, as a phrase for a person, in lower case
// and without a full stop: "it is an Ogg file, which the player cannot read", "it took longer
// than 5 s to read". Empty when the last of them worked. It says what the result cannot: which
// container the file is, and that the open's deadline passed, wherever it passed.
std::string DescribeMovieOpenFailure();
inline constexpr std::int8_t fsRdPerm = 1;
inline constexpr std::int32_t flattenAddMovieToDataFork = 1;
inline constexpr std::int16_t smSystemScript = -1;
inline constexpr std::int32_t createMovieFileDeleteCurFile = static_cast<std::int32_t>(0x80000000u);
inline constexpr std::int16_t newMovieActive = 1;

// Movies.
Movie NewMovie(std::int32_t flags);
void DisposeMovie(Movie movie);
void GetMovieBox(Movie movie, Rect* box);
TimeScale GetMovieTimeScale(Movie movie);
TimeValue GetMovieDuration(Movie movie);
OSErr UpdateMovie(Movie movie);
// Puts a copy of the movie on the process's scrap, where a paste without a source movie finds
// it; the movie itself may be disposed of afterwards.
OSErr PutMovieOnScrap(Movie movie, std::int32_t flags);

// The standard controller.
inline constexpr std::int32_t mcTopLeftMovie = 1;
inline constexpr std::int16_t mcActionSetGrowBoxBounds = 25;
inline constexpr std::int16_t mcActionControllerSizeChanged = 26;
inline constexpr std::int16_t mcActionSetSelectionBegin = 29;
inline constexpr std::int16_t mcActionSetSelectionDuration = 30;
inline constexpr std::int16_t mcActionSetKeysEnabled = 32;
inline constexpr std::int16_t mcActionSetFlags = 38;
inline constexpr std::int16_t mcActionGetFlags = 39;
inline constexpr std::int32_t mcFlagsUseWindowPalette = 8;

using MCActionFilterWithRefCon = bool (*)(MovieController controller, std::int16_t action, void* params,
                                          std::intptr_t refCon);

MovieController NewMovieController(Movie movie, const Rect* movieRect, std::int32_t flags);
void DisposeMovieController(MovieController controller);
// Nonzero when the controller used the event.
ComponentResult MCIsPlayerEvent(MovieController controller, const EventRecord* event);
ComponentResult MCGetControllerBoundsRect(MovieController controller, Rect* bounds);
ComponentResult MCEnableEditing(MovieController controller, bool enabled);
// Editing the controller's movie at its selection (actions 29 and 30); nothing happens while
// editing is not enabled. Cut and copy give a new movie holding the selection, or none when the
// selection is empty. Paste without a source movie takes the scrap's.
Movie MCCut(MovieController controller);
Movie MCCopy(MovieController controller);
ComponentResult MCPaste(MovieController controller, Movie source);
ComponentResult MCClear(MovieController controller);
ComponentResult MCUndo(MovieController controller);
ComponentResult MCSetActionFilterWithRefCon(MovieController controller, MCActionFilterWithRefCon filter,
                                            std::intptr_t refCon);
ComponentResult MCDoAction(MovieController controller, std::int16_t action, void* params);

// Turns a window message into the controller's event record.
void MessageToEvent(const MSG& message, EventRecord* event);
