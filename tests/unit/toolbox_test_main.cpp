// The toolbox's and the player's tests run with a Qt application on the offscreen platform:
// windows are real widgets and the toolbox paints into them, but no display is needed.

#include "MovieToolbox.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy"); // sound is decoded and queued, never heard
    QApplication app(argc, argv);
    InitializeMovieToolbox(0);
    EnterMovies();
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    ExitMovies();
    TerminateMovieToolbox();
    return status;
}
