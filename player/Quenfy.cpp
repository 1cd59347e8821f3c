#include "Quenfy.h"

#include "AboutBox.h"
#include "MainFrm.h"
#include "QuenfyDoc.h"
#include "QuenfyResources.h"
#include "QuenfyView.h"
#include "docview/DocTemplate.h"
#include "docview/StandardCommands.h"
#include "docview/ToolkitOptions.h"
#include "media/MovieToolbox.h"
#include "options/ProgramOptions.h"
#include "resource.h"
#include "windowing/SessionSetup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr const char* kProgramName = "tavrin";

} // namespace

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
    // The movie opened, but there is nowhere to show it.
    if (m_noScreen) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, m_noScreen->c_str());
        return false;
    }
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

constexpr std::string_view kProgram = kProgramName;

constexpr std::string_view kUsage =
    "Usage: tavrin [OPTION] [--] [MOVIE]\n"
    "Shows a QuickTime movie with its controller bar, in a window fitted to the movie; without\n"
    "MOVIE, an empty window, from which File > Open opens one.\n"
    "\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "      --         end the options, so that a MOVIE whose name starts with '-' can follow\n"
    "\n"
    "The toolkit's own options (-platform NAME, -display DISPLAY, -style STYLE, ...) go before\n"
    "MOVIE.\n";

// The first line is the program and the project's version; the rest is the version record that
// the About box and the desktop entry show.
std::string versionAnswer(const VersionResource& version)
{
    std::string text = version.internalName + " " TAVRIN_PROJECT_VERSION "\n";
    text += "File version: " + versionText(version.fileVersion) + "\n";
    text += "Product version: " + versionText(version.productVersion) + "\n";
    text += "File description: " + version.fileDescription + "\n";
    text += "Internal name: " + version.internalName + "\n";
    text += "Legal trademarks: " + version.legalTrademarks + "\n";
    text += "Private build: " + version.privateBuild + "\n";
    text += "Flags:";
    if (version.fileFlags & VS_FF_DEBUG)
        text += " debug";
    if (version.fileFlags & VS_FF_PRIVATEBUILD)
        text += " private-build";
    return text + "\n";
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before any window exists, so that they work without a display. An option that is
    // neither ours nor the toolkit's ends the program here with a line saying so, rather than
    // being passed over in silence.
    switch (readOptions(argc, argv, isToolkitOption).request) {
    case OptionRequest::Help:
        return answerOnStandardOutput(kProgram, kUsage);
    case OptionRequest::Version:
        return answerOnStandardOutput(kProgram, versionAnswer(theApp.resources().version));
    case OptionRequest::UnknownOption:
        return reportUnknownOption(kProgram, argv[1]);
    case OptionRequest::Run:
        break;
    }
    // An X client in a Wayland session too, so that the grabber can find the window and read it.
    // Without an X server the player still shows movies, on whatever platform the toolkit finds.
    const SessionChoice session = prepareSession();
    const SessionEnvironment environment = SessionEnvironment::ofThisProcess();
    // Where no X server answers and nothing else could show a window (no Wayland session, no
    // platform the user chose), the toolkit would abort before the movie is even looked at. On
    // its offscreen platform the player still names a file it refuses, on standard error alone,
    // and otherwise says why it cannot go on.
    if (session.refusal && !environment.isWayland() && environment.qtPlatform.empty()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        theApp.m_noScreen = session.refusal;
    }
    return AfxWinMain(argc, argv);
}
