// The sound tests run as the toolbox's other tests do, except that the sound goes to SDL's disk
// driver: each opening of the device writes what it plays into $SDL_DISKAUDIOFILE, at the pace
// of a sound card, and the tests read it back.

#include "MovieToolbox.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "disk");
    const std::string recording =
        (std::filesystem::temp_directory_path() / ("tavrin-sound-" + std::to_string(getpid()) + ".raw"))
            .string();
    qputenv("SDL_DISKAUDIOFILE", recording.c_str());
    QApplication app(argc, argv);
    InitializeMovieToolbox(0);
    EnterMovies();
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    ExitMovies();
    TerminateMovieToolbox();
    std::filesystem::remove(recording);
    return status;
}
