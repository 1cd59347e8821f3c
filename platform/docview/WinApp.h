#pragma once
// The application object: one per program, a global that the program defines.
//
// AfxWinMain runs it: it makes the Qt application, calls InitInstance, runs the message loop
// while the main window lives, and calls ExitInstance; when InitInstance fails, ExitInstance
// still runs and the program ends at once with status 1. The application owns its document
// templates and, through them, the one document and its main window.
//
// The standard commands it handles for itself: Exit (ID_APP_EXIT) closes the main window, which
// asks nothing, since no document of this shell ever holds unsaved changes. New and Open are
// here as OnFileNew and OnFileOpen for a program to wire to ID_FILE_NEW and ID_FILE_OPEN.

#include "CmdTarget.h"
#include "Resources.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <memory>
#include <vector>

class CDocument;
class CFrameWnd;
class CSingleDocTemplate;

// What the command line asks for: a new document, or opening the file it names.
class CCommandLineInfo {
public:
    enum ShellCommand { FileNew, FileOpen };

    // Arguments starting with '-' are options, none of which the shell knows, and are skipped;
    // "--" ends the options. The first other argument is the file, kept as the bytes it is; any
    // after it are ignored.
    void ParseArguments(const QByteArrayList& arguments);

    ShellCommand m_nShellCommand = FileNew;
    QByteArray m_strFileName;
};

class CWinApp : public CCmdTarget {
public:
    // The resources must outlive the application object.
    explicit CWinApp(const ResourceSet& resources);
    ~CWinApp() override;

    virtual bool InitInstance();
    virtual int ExitInstance();
    // Runs the message loop until the main window has gone, then ExitInstance; returns its code.
    int Run();

    void AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate);
    // Opens a file as the document, or only brings the main window forward when that file is
    // the document already open. Returns the document, or nullptr when the open failed. The path
    // is bytes (PathBytes.h); a relative one is taken from the current folder.
    virtual CDocument* OpenDocumentFile(const QByteArray& pathName);

    // The arguments after the program's name as the bytes they are, Qt's own options already
    // taken out.
    void ParseCommandLine(CCommandLineInfo& commandLine) const;
    // Carries out the command line: false when the document could not be made or opened.
    bool ProcessShellCommand(const CCommandLineInfo& commandLine);

    const ResourceSet& resources() const { return m_resources; }
    QString loadString(UINT id) const;
    // The display name (string AFX_IDS_APP_TITLE), UTF-8.
    const char* appName() const { return m_appName.c_str(); }

    // Closes every main window and document, as at the end of the program.
    void closeAllDocuments();

    CFrameWnd* m_pMainWnd = nullptr;

protected:
    // ID_FILE_NEW: a new untitled document in place of the current one.
    void OnFileNew();
    // ID_FILE_OPEN: the open dialog (OpenFileDialog.h), offering all files, then OpenDocumentFile
    // with the chosen file's bytes.
    void OnFileOpen();
    // ID_APP_EXIT.
    void OnAppExit();

private:
    friend int AfxWinMain(int argc, char** argv);

    const ResourceSet& m_resources;
    std::string m_appName;
    QByteArrayList m_arguments;
    std::vector<std::unique_ptr<CSingleDocTemplate>> m_templates;
};

CWinApp* AfxGetApp();
CFrameWnd* AfxGetMainWnd();
// The application's display name, UTF-8; empty before the application object exists.
const char* AfxGetAppName();

// Tells the person something went wrong, in a warning box over the main window titled with the
// application's name; returns once it is dismissed.
void AfxMessageBox(const char* text);

// The program's main function: runs the application object the program defined.
int AfxWinMain(int argc, char** argv);
