#pragma once
// What a movie handle points at: the movie's edit list, its box, time scale and duration, the
// port it draws into, and its playback.

#include "EditList.h"
#include "MovieToolbox.h"
#include "Playback.h"
#include "Result.h"

#include <memory>

struct PortRecord {
    HWND window = nullptr;
    // The association's periodic idle messages arrive as WM_TIMER with this id, while a movie
    // in the port has something to do (0 when none has).
    int idleTimerId = 0;
};

// Idle messages run only while a movie needs them (playing, a drag, a frame on its way), so
// that a player at rest wakes no one. Starting twice or stopping twice changes nothing.
void StartPortIdling(PortRecord& port);
void StopPortIdling(PortRecord& port);

struct MovieRecord {
    static media::Result<std::unique_ptr<MovieRecord>> load(std::shared_ptr<media::MediaFile> file);
    static std::unique_ptr<MovieRecord> makeEmpty();
    // A movie of these segments, in their time scale.
    static std::unique_ptr<MovieRecord> fromEdits(media::EditList edits);

    // Replaces what the movie holds. Its box, duration and playback follow; it shows the frame
    // of the given time (or of its new end), paused.
    void setEdits(media::EditList newEdits, TimeValue at);
    TimeValue currentTime() const;

    CGrafPtr port = nullptr;   // where the movie draws: the port current when it was made
    Rect naturalBox;           // the picture's own size at the origin
    TimeScale timeScale = 600; // units of TimeValue per second
    TimeValue duration = 0;
    media::EditList edits;
    std::unique_ptr<media::Playback> playback;
    MovieController controller = nullptr;
};
