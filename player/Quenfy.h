#pragma once
// The player's application object: starts and stops the movie toolbox around the shell's work,
// registers the one document template and opens the command line's movie.

#include "docview/WinApp.h"

#include <optional>
#include <string>

class CQuenfyApp : public CWinApp {
public:
    CQuenfyApp();

    bool InitInstance() override;
    int ExitInstance() override;

    // ID_APP_ABOUT: the About box, modally.
    void ShowAboutBox();

    // Why no window can be shown, when the player runs on the toolkit's offscreen platform for
    // want of any screen: a start-up that has opened its movie then ends with it on standard error.
    std::optional<std::string> m_noScreen;
};
