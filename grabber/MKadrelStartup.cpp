// The start-up procedure: pairing the grabber with the player's window.

#include "Kadrel.h"
#include "MKadrel.h"
#include "filestuff.h"
#include "forms/Conversions.h"
#include "forms/Dialogs.h"
#include "forms/Runtime.h"
#include "forms/Twips.h"
#include "windowing/WindowSystem.h"

#include <algorithm>
#include <chrono>
#include <string>

// The window system's calls on the player's window.
using windowing::BringWindowToTop;
using windowing::FindWindowA;
using windowing::GetClientRect;
using windowing::GetWindowRect;
using windowing::MoveWindow;
using windowing::RequestFrameExtents;

namespace {

// The player shows the document's name with or without its extension, so the grabber looks for
// the trimmed command line first and then for the untrimmed one without its extension.
HWND findPlayer()
{
    const std::string commandLine = CommandLine();
    HWND found = FindWindowA(nullptr, (TrimSpaces(commandLine) + kPlayerTitleSuffix).c_str());
    if (found == 0)
        found = FindWindowA(nullptr, (StripExtension(commandLine) + kPlayerTitleSuffix).c_str());
    return found;
}

// The toolkit hears of the manager's answer through an event of its own, which a loaded machine
// may deliver after the four passes; without it the grabber's outer size would leave out the frame.
// Each pass sleeps until the toolkit has heard of something.
void waitUntilTheToolkitKnowsTheFrame(const Kadrel& kadrel)
{
    const WakeTime deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!kadrel.frameKnown() && std::chrono::steady_clock::now() < deadline)
        DoEventsWaiting(deadline);
}

// A move or raise that the window manager has not carried out within the call's wait is not an
// end of the pairing: a slow manager still carries it out a moment later, and one that never
// does (weston places every window itself) leaves the capture to read the player's own window
// (docs/developers.md, Wayland sessions). So the pairing goes on either way, as it always has.
void moveWindowTo(HWND window, const Placement& place)
{
    MoveWindow(window, place.left, place.top, place.right - place.left, place.bottom - place.top, true);
}

// The placement centres the player's client area, which here holds its menu bar as well, so a
// player nearly as tall (or wide) as the screen would have its frame's far side, and the bottom of
// its view, beyond the screen's edge, where no capture can read it. Such a player is moved back,
// as far as its frame really reaches, until it lies wholly on the screen where it fits.
void keepOnTheScreen(HWND window, Placement& place, double screenWidth, double screenHeight)
{
    RECT outer;
    if (!GetWindowRect(window, &outer))
        return;
    const std::int32_t left = std::max<std::int32_t>(
        0, std::min<std::int32_t>(outer.left, ToInt32(screenWidth) - (outer.right - outer.left)));
    const std::int32_t top = std::max<std::int32_t>(
        0, std::min<std::int32_t>(outer.top, ToInt32(screenHeight) - (outer.bottom - outer.top)));
    if (left == outer.left && top == outer.top)
        return;
    place.left += left - outer.left;
    place.right += left - outer.left;
    place.top += top - outer.top;
    place.bottom += top - outer.top;
    moveWindowTo(window, place);
}

// A form of ours is moved through the toolkit, which would otherwise put back its own idea of
// the geometry when it shows the window.
void moveFormTo(Form& form, const Placement& place)
{
    const double horizontal = twipsPerPixel(Axis::Horizontal);
    const double vertical = twipsPerPixel(Axis::Vertical);
    form.setLeftTwips(pixelsToTwips(place.left, horizontal));
    form.setTopTwips(pixelsToTwips(place.top, vertical));
    form.setWidthTwips(pixelsToTwips(place.right - place.left, horizontal));
    form.setHeightTwips(pixelsToTwips(place.bottom - place.top, vertical));
}

} // namespace

void Main()
{
    GrabberState.AutoExtract = -1;
    GrabberState.PlayerHwnd = findPlayer();
    if (GrabberState.PlayerHwnd == nullptr) {
        MsgBox("Could not find the target MoviePlayer - Please see the help file.", MsgBoxStyle::Exclamation,
               "Zelbo Frame Grabber");
        EndProgram(0);
    }
    BringWindowToTop(GrabberState.PlayerHwnd);
    RECT client;
    GetClientRect(GrabberState.PlayerHwnd, &client);
    const std::int32_t clientWidth = client.right - client.left;
    const std::int32_t clientHeight = client.bottom - client.top;

    Kadrel& kadrel = Kadrel::Default();
    // Made now and still hidden. The window manager is asked for its frame at once, so that the
    // outer size given below already counts the frame, as it does for the player's window.
    RECT frame;
    const bool framed = RequestFrameExtents(kadrel.hWnd(), &frame) &&
                        (frame.left != 0 || frame.top != 0 || frame.right != 0 || frame.bottom != 0);
    for (int pass = 0; pass < 4; ++pass)
        DoEvents();
    if (framed)
        waitUntilTheToolkitKnowsTheFrame(kadrel);

    const double screenWidth = screenWidthTwips() / twipsPerPixel(Axis::Horizontal);
    const double screenHeight = screenHeightTwips() / twipsPerPixel(Axis::Vertical);
    Placement player = PlayerPlacement(screenWidth, screenHeight, clientWidth, clientHeight);
    moveWindowTo(GrabberState.PlayerHwnd, player);
    keepOnTheScreen(GrabberState.PlayerHwnd, player, screenWidth, screenHeight);
    const Placement grabber = GrabberPlacement(player);
    GrabberState.PlaceLeft = grabber.left;
    GrabberState.PlaceRight = grabber.right;
    GrabberState.PlaceTop = grabber.top;
    GrabberState.PlaceBottom = grabber.bottom;
    moveFormTo(kadrel, grabber);
    // The first showing centres the window on the screen at the size it has now.
    kadrel.show();
}
