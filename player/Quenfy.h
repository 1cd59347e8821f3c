#pragma once
// The player's application object: starts and stops the movie toolbox around the shell's work,
// registers the one document template and opens the command line's movie.

#include "docview/WinApp.h"

class CQuenfyApp : public CWinApp {
public:
    CQuenfyApp();

    bool InitInstance() override;
    int ExitInstance() override;

    // ID_APP_ABOUT: the About box, modally.
    void ShowAboutBox();
};
