#pragma once
// The timed sequence: numbered bitmaps of the player's picture taken at evenly spaced moments
// while the movie plays, started and watched from the record-control window.

class Kadrel;

// Asks for the recording time, the starting number and the number of bitmaps, lets the user
// choose the target name, waits for Start Recording, counts down and writes the frames. Every way
// out ends the program: the completion message, a full disk, Stop Recording, closing the
// record-control window before the start, an empty answer or a run-time error.
[[noreturn]] void ExtractSequence(Kadrel& kadrel);
