#include "WinApp.h"

#include "DocTemplate.h"
#include "Document.h"
#include "FrameWnd.h"
#include "OpenFileDialog.h"
#include "PathBytes.h"
#include "ResourceLoading.h"
#include "StandardCommands.h"

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

CWinApp* g_app = nullptr;

} // namespace

void CCommandLineInfo::ParseArguments(const QByteArrayList& arguments)
{
    bool optionsEnded = false;
    for (const QByteArray& argument : arguments) {
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if ((!optionsEnded && argument.startsWith('-')) || argument.isEmpty())
            continue;
        m_nShellCommand = FileOpen;
        m_strFileName = argument;
        return;
    }
}

CWinApp::CWinApp(const ResourceSet& resources)
    : m_resources(resources), m_appName(resources.string(AFX_IDS_APP_TITLE).value_or(std::string()))
{
    g_app = this;
    OnCommand(ID_APP_EXIT, [this] { OnAppExit(); });
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

bool CWinApp::InitInstance()
{
    return true;
}

int CWinApp::ExitInstance()
{
    return 0;
}

int CWinApp::Run()
{
    QApplication::exec();
    return ExitInstance();
}

void CWinApp::AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate)
{
    docTemplate->LoadTemplate();
    m_templates.push_back(std::move(docTemplate));
}

QString CWinApp::loadString(UINT id) const
{
    return ::loadString(m_resources, id);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& commandLine) const
{
    commandLine.ParseArguments(m_arguments);
}

bool CWinApp::ProcessShellCommand(const CCommandLineInfo& commandLine)
{
    if (commandLine.m_nShellCommand == CCommandLineInfo::FileOpen)
        return OpenDocumentFile(commandLine.m_strFileName) != nullptr;
    if (!OnCmdMsg(ID_FILE_NEW, Dispatch::Execute))
        OnFileNew();
    return m_pMainWnd != nullptr;
}

CDocument* CWinApp::OpenDocumentFile(const QByteArray& pathName)
{
    if (m_templates.empty())
        return nullptr;
    CSingleDocTemplate* docTemplate = m_templates.front().get();
    const QByteArray fullPath = absolutePathBytes(pathName);
    if (CDocument* open = docTemplate->openDocumentFor(fullPath)) {
        if (CFrameWnd* frame = docTemplate->frame())
            frame->ActivateFrame();
        return open;
    }
    return docTemplate->OpenDocumentFile(&fullPath);
}

void CWinApp::OnFileNew()
{
    if (!m_templates.empty())
        m_templates.front()->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen()
{
    OpenFileDialog dialog(m_pMainWnd);
    if (dialog.exec() != QDialog::Accepted || dialog.chosenPath().path.isEmpty())
        return;
    const PathBytesLookup& chosen = dialog.chosenPath();
    if (chosen.result == PathBytesLookup::Result::Ambiguous) {
        reportOpenFailure(chosen.path, "several files in its folder show under this name");
        return;
    }
    OpenDocumentFile(chosen.path);
}

void CWinApp::OnAppExit()
{
    if (m_pMainWnd)
        m_pMainWnd->close();
}

void CWinApp::closeAllDocuments()
{
    for (auto& docTemplate : m_templates)
        docTemplate->closeDocument();
}

CWinApp* AfxGetApp()
{
    return g_app;
}

CFrameWnd* AfxGetMainWnd()
{
    return g_app ? g_app->m_pMainWnd : nullptr;
}

const char* AfxGetAppName()
{
    return g_app ? g_app->appName() : "";
}

// With DOCVIEW_TRACE set, every box also writes "msgbox [TITLE] [TEXT]" to standard error before
// it is shown, line breaks as \n, so that tests can tell what the player said without reading pixels.
void AfxMessageBox(const char* text)
{
    static const bool tracing = std::getenv("DOCVIEW_TRACE") != nullptr;
    if (tracing) {
        std::fprintf(
            stderr, "msgbox [%s] [%s]\n", AfxGetAppName(),
            QString::fromUtf8(text).replace(QLatin1Char('\n'), QStringLiteral("\\n")).toUtf8().constData());
        std::fflush(stderr);
    }
    QMessageBox::warning(AfxGetMainWnd(), QString::fromUtf8(AfxGetAppName()), QString::fromUtf8(text));
}

int AfxWinMain(int argc, char** argv)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    // The toolkit sees only what lies before "--": a file name after it may look like one of the
    // toolkit's options ("-reverse", "-display") and must not be taken out as one.
    const int optionsEnd = static_cast<int>(std::find(argv + 1, argv + argc, std::string_view("--")) - argv);
    int toolkitArgc = optionsEnd;
    QApplication qtApplication(toolkitArgc, argv);
    // The loop ends when the main window is destroyed, not when the last window happens to close.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt has taken its own options out of argv by now, in place. The rest are read from there,
    // not from QCoreApplication::arguments, which decodes them as UTF-8 and so loses a file name
    // that is not. The first one is the program's name.
    app->m_arguments.clear();
    for (int i = 1; i < toolkitArgc; ++i)
        app->m_arguments.append(QByteArray(argv[i]));
    for (int i = optionsEnd; i < argc; ++i)
        app->m_arguments.append(QByteArray(argv[i]));
    int status = 1;
    if (app->InitInstance()) {
        status = app->Run();
    } else {
        app->ExitInstance();
    }
    // Every window goes before Qt does.
    app->closeAllDocuments();
    app->m_templates.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
