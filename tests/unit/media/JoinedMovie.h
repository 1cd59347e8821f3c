#pragma once
// Matroska files made of two pieces joined end to end, each with timestamps from its own start,
// as recorders and cutters leave them: the numbered movie's frames up to kRestart in one piece,
// the rest in another, the two files' bytes one after the other.

#include "MovieFixture.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace mediatest {

inline constexpr int kJoinedFrames = 147;
inline constexpr int kJoinedRestart = 57; // the first frame of the second piece
inline constexpr int kJoinedFramesPerSecond = 25;

struct Joined {
    const char* name;
    // Where the first piece's timestamps begin: its own zero, or later than the second's.
    const char* firstPieceStart;
};
void PrintTo(const Joined& joined, std::ostream* out);

// Runs ffmpeg quietly, overwriting its output; a failure fails the test.
void ffmpeg(std::vector<std::string> arguments);

// MPEG-4 Part 2 with B-frames and AAC, as DivX-era files are, made from a numbered movie of
// kJoinedFrames frames.
std::filesystem::path joinedMovie(const ScratchDir& dir, const Joined& joined,
                                  const std::filesystem::path& numbered);

// The numbered movie with a quiet tone for its sound and, from half a second on, a click every
// half second of its picture's time, so that where a click is heard tells which instant of the
// picture its sound came from.
std::filesystem::path clickedMovie(const ScratchDir& dir);
inline constexpr double kClickEverySeconds = 0.5;
inline constexpr double kFirstClickSeconds = 0.5;
inline constexpr int kClickLevel = 9830;     // 0.3 of full scale; a click is 0.8, the tone 0.05
inline constexpr int kQuietToneLevel = 1638; // 0.05

} // namespace mediatest
