#pragma once
// The timed sequence: numbered bitmaps of the player's picture taken at evenly spaced moments
// while the movie plays, started and watched from the record-control window.

class Kadrel;

// Asks for the recording time, the starting number and the number of bitmaps, lets the user
// choose the target name, waits for Start Recording, counts down and writes the frames. Every way
// out ends the program: the completion message, a full disk, Stop Recording, closing the
// record-control window before the start, an empty answer or a run-time error.
//
// During the countdown the player is kept on top: raised again when a window comes over it, which
// the window system tells as it happens (windowing/TopmostKeeper.h). With FORMS_TRACE set
// (forms/Trace.h), what it heard and did goes to standard error:
//
//   countdown [heard] [0xTOP 0xTOP ...]             top-level windows whose stacking changed
//   countdown [raised the player] [on top]          raised again, and nothing lies over it now
//   countdown [raised the player] [under 0xTOP ...] raised again, and these still lie over it
[[noreturn]] void ExtractSequence(Kadrel& kadrel);
