// The toolbox's and the player's tests run with a Qt application on the offscreen platform:
// windows are real widgets and the toolbox paints into them, but no display is needed.
//
// Built with SOUND_RECORDED_TO_DISK (the sound tests), the sound goes to SDL's disk driver: each
// opening of the device writes what it plays into $SDL_DISKAUDIOFILE, at the pace of a sound
// card, and the tests read it back. Otherwise sound is decoded and queued, never heard.

#include "media/MovieToolbox.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef SOUND_RECORDED_TO_DISK
    qputenv("SDL_AUDIODRIVER", "disk");
    const std::string recording =
        (std::filesystem::temp_directory_path() / ("tavrin-sound-" + std::to_string(getpid()) + ".raw"))
            .string();
    qputenv("SDL_DISKAUDIOFILE", recording.c_str());
#else
    qputenv("SDL_AUDIODRIVER", "dummy");
#endif
    QApplication app(argc, argv);
    InitializeMovieToolbox(0);
    EnterMovies();
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    ExitMovies();
    TerminateMovieToolbox();
#ifdef SOUND_RECORDED_TO_DISK
    std::filesystem::remove(recording);
#endif
    return status;
}
