#pragma once
// What tests, the demo and benchmarks may ask a movie beyond what the player uses.

#include "MovieToolbox.h"

#include <string>

struct MovieDiagnostics {
    int currentFrame = 0; // display index of the frame shown
    int frameCount = 0;
    int framesShown = 0;
    int framesDropped = 0; // due while playing but never shown
    bool playing = false;
    bool pictureReady = false; // a decoded frame is there to draw
    double currentSeconds = 0;
};

MovieDiagnostics GetMovieDiagnostics(Movie movie);
// Opens the movie file at a path in one call, into the current port: the file specification,
// OpenMovieFile, NewMovieFromFile and CloseMovieFile. The first failure's result goes to error.
Movie OpenMovieAtPath(const std::string& path, OSErr* error);
// Starts playing, as the controller's play button does.
void StartMovie(Movie movie);
// Stops playing on the frame shown, as the controller's pause button does.
void StopMovie(Movie movie);
// Moves to a movie time, playing on from there if the movie plays, as a click on the bar does.
void SetMovieTimeValue(Movie movie, TimeValue time);
