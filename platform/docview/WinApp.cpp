#include "WinApp.h"

#include "DocTemplate.h"
#include "Document.h"
#include "FrameWnd.h"
#include "ResourceLoading.h"
#include "StandardCommands.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace {

CWinApp* g_app = nullptr;

} // namespace

void CCommandLineInfo::ParseArguments(const QStringList& arguments)
{
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (!optionsEnded && argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        if ((!optionsEnded && argument.startsWith(QLatin1Char('-'))) || argument.isEmpty())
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

CDocument* CWinApp::OpenDocumentFile(const QString& pathName)
{
    if (m_templates.empty())
        return nullptr;
    CSingleDocTemplate* docTemplate = m_templates.front().get();
    const QString fullPath = QFileInfo(pathName).absoluteFilePath();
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
    // The document type names no filter, so the dialog offers every file.
    QFileDialog dialog(m_pMainWnd, QStringLiteral("Open"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("All Files (*)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    OpenDocumentFile(dialog.selectedFiles().constFirst());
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

int AfxWinMain(int argc, char** argv)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    QApplication qtApplication(argc, argv);
    // The loop ends when the main window is destroyed, not when the last window happens to close.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own options are gone from the arguments by now; the first one is the program's name.
    app->m_arguments = QCoreApplication::arguments().mid(1);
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
