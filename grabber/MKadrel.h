#pragma once
// The grabber's main module: the state that its forms share, and the disk-space query.
//
// The grabber's start-up routine belongs to this module as well; it joins it together with the
// forms that it opens.

#include "wintypes/WinTypes.h"

#include <cstdint>
#include <string>

// Flags hold 0 for false and -1 for true, as everywhere in the grabber.
struct GrabberStateRecord {
    std::string SaveDir;
    std::int16_t RecordControlLoaded = 0; // flag
    // Edges of a place on the screen, in screen pixels.
    std::int32_t PlaceLeft = 0;
    std::int32_t PlaceRight = 0;
    std::int32_t PlaceTop = 0;
    std::int32_t PlaceBottom = 0;
    std::int16_t StartRequested = 0; // flag
    std::int16_t AutoExtract = 0;    // flag
    // The player's window, as the window system names it (its X window id); null is no window.
    HWND PlayerHwnd = nullptr;
    // Bytes free for the user on the save folder's disk, as the last QueryDiskFree found them.
    // A 32-bit figure would overflow on any disk with 2 GiB or more free, which today would end
    // every sequence at its first frame, so the figure has 64 bits.
    std::int64_t DiskFreeBytes = 0;
};

// The one state record of the process, all zero at start.
extern GrabberStateRecord GrabberState;

// The text without the spaces at its start and end.
std::string TrimSpaces(const std::string& text);

// The suffix of the player's main-window title, which follows the document's name.
inline constexpr const char* kPlayerTitleSuffix = " - Tavrin Zelbo";

// Where start-up puts the player's window, in screen pixels (right and bottom exclusive), for a
// screen of screenWidth x screenHeight pixels and a player whose client area is
// clientWidth x clientHeight. Halves go to the even neighbour.
struct Placement {
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
};
Placement PlayerPlacement(double screenWidth, double screenHeight, std::int32_t clientWidth,
                          std::int32_t clientHeight);
// The same placement shifted to where the grabber's main window goes.
Placement GrabberPlacement(const Placement& player);

// The start-up procedure, the program's entry: finds the player's window by its title, places
// it and the main window over it, and shows the main window; or warns and ends the program when
// there is no player.
void Main();

// The bytes free for the user on the disk that holds the directory, or 0 when the directory is
// empty (spaces alone count as empty; then the disk is not asked) or cannot be asked about.
// On Linux there are no drive letters, so the caller passes the save directory itself.
std::int64_t FreeBytesOnDrive(const std::string& directory);

// Asks the filesystem that holds root for its free bytes and stores them in
// GrabberState.DiskFreeBytes. When it cannot be asked, stores 0 and returns false.
bool QueryDiskFree(const std::string& root);
