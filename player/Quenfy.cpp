#include "Quenfy.h"

#include "AboutBox.h"
#include "DocTemplate.h"
#include "MainFrm.h"
#include "MovieToolbox.h"
#include "QuenfyDoc.h"
#include "QuenfyResources.h"
#include "QuenfyView.h"
#include "SessionSetup.h"
#include "StandardCommands.h"
#include "resource.h"

#include <cstdio>
#include <cstring>

CQuenfyApp theApp;

CQuenfyApp::CQuenfyApp() : CWinApp(quenfyResources())
{
    OnCommand(ID_APP_ABOUT, [this] { ShowAboutBox(); });
    OnCommand(ID_FILE_NEW, [this] { OnFileNew(); });
    OnCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
}

bool CQuenfyApp::InitInstance()
{
    // Results are not looked at: without a working toolbox the player still starts, and every
    // open fails.
    InitializeMovieToolbox(0);
    EnterMovies();
    // Qt draws three-dimensional controls by itself, and with no recent-file list there are no
    // profile settings to load.
    AddDocTemplate(CSingleDocTemplate::make<CQuenfyDoc, CMainFrame, CQuenfyView>(IDR_MAINFRAME));
    CCommandLineInfo commandLine;
    ParseCommandLine(commandLine);
    if (!ProcessShellCommand(commandLine))
        return false;
    // The main window is already visible: its style carries the visible bit from creation.
    return true;
}

int CQuenfyApp::ExitInstance()
{
    ExitMovies();
    TerminateMovieToolbox();
    return CWinApp::ExitInstance();
}

void CQuenfyApp::ShowAboutBox()
{
    CAboutBox aboutBox;
    aboutBox.DoModal();
}

namespace {

void printVersion(const VersionResource& version)
{
    std::printf("%s %s\n", version.internalName.c_str(), versionText(version.fileVersion).c_str());
    std::printf("File version: %s\n", versionText(version.fileVersion).c_str());
    std::printf("Product version: %s\n", versionText(version.productVersion).c_str());
    std::printf("File description: %s\n", version.fileDescription.c_str());
    std::printf("Internal name: %s\n", version.internalName.c_str());
    std::printf("Legal trademarks: %s\n", version.legalTrademarks.c_str());
    std::printf("Private build: %s\n", version.privateBuild.c_str());
    std::printf("Flags:%s%s\n", (version.fileFlags & VS_FF_DEBUG) ? " debug" : "",
                (version.fileFlags & VS_FF_PRIVATEBUILD) ? " private-build" : "");
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before any window exists, so that it works without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        printVersion(theApp.resources().version);
        return 0;
    }
    // An X client in a Wayland session too, so that the grabber can find the window and read it.
    // Without an X server the player still shows movies, on whatever platform the toolkit finds.
    prepareSession();
    return AfxWinMain(argc, argv);
}
