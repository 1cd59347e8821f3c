// The window-system tests run against an Xvfb of their own. With --server-without-mit-shm that
// server is started without the MIT-SHM extension, so that the plain GetImage path is the one
// every screen copy takes.

#include <gtest/gtest.h>

#include "TestDisplay.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--server-without-mit-shm") == 0)
            testdisplay::setServerHasSharedMemory(false);
    }
    // The private server is an X11 session whatever desktop the tests were started from.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
    return RUN_ALL_TESTS();
}
