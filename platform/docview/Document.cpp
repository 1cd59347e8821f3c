/*
 * Opens a document's file, hands it to Serialize and keeps the path and title that the main window
 * shows. OnOpenDocument turns a path into a descriptor, then a QFile, then a CArchive; a failure
 * before the archive exists goes to reportOpenFailure and returns false. SetPathName derives the
 * title, and SetTitle passes it on through the list of views to their frames.
 */
#include "Document.h"

#include "DocTemplate.h"
#include "FileTitle.h"
#include "FrameWnd.h"
#include "PathBytes.h"
#include "StandardCommands.h"
#include "View.h"
#include "WinApp.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the file for reading without ever waiting: a FIFO or a device would block a plain open,
// and only a regular file can hold a document.
int openRegularFileForReading(const QByteArray& pathName, std::string* reason)
{
    const int fd = ::open(pathName.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = errno == ENOENT ? std::string("it does not exist")
                                  : "it cannot be read (" + std::string(std::strerror(errno)) + ")";
        return -1;
    }
    struct stat status {};
    // Checking the open descriptor rather than the path means the file tested is the very one that
    // will be read.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        *reason = "it is not a file";
        return -1;
    }
    return fd;
}

} // namespace

void reportOpenFailure(const QByteArray& pathName, const std::string& reason)
{
    std::fprintf(stderr, "%s: %s: %s\n", QCoreApplication::applicationName().toUtf8().constData(),
                 pathName.constData(), reason.c_str());
    std::fflush(stderr);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    // The reason "it is not a file" becomes the sentence "It is not a file."; the format below
    // adds the full stop.
    QString sentence = QString::fromStdString(reason);
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toUpper();
    AfxMessageBox(
        QStringLiteral("Cannot open %1.\n%2.").arg(shownPath(pathName), sentence).toUtf8().constData());
}

CDocument::CDocument()
{
    // Having a handler is what makes a Query for Save succeed, so its menu item stays enabled.
    OnCommand(ID_FILE_SAVE, [this] { OnFileSave(); });
}

CDocument::~CDocument()
{
    // A view may outlive its document, so its pointer back is cleared before it can dangle.
    for (CView* view : m_views)
        view->m_pDocument = nullptr;
}

bool CDocument::OnNewDocument()
{
    m_strPathName.clear();
    return true;
}

bool CDocument::OnOpenDocument(const QByteArray& pathName)
{
    std::string reason;
    const int fd = openRegularFileForReading(pathName, &reason);
    if (fd < 0) {
        reportOpenFailure(pathName, reason);
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        reportOpenFailure(pathName, "it cannot be read (" + file.errorString().toStdString() + ")");
        return false;
    }
    // From here the QFile owns the descriptor and closes it on return, so Serialize must not keep
    // the archive or its file. The path and title are not touched here.
    CArchive archive(file, CArchive::Mode::Load);
    Serialize(archive);
    return true;
}

void CDocument::Serialize(CArchive&) {}

bool CDocument::SaveModified()
{
    return true;
}

void CDocument::OnFileSave()
{
    // Nothing is ever changed in a document of this shell, so there is nothing to write, and the
    // file it came from is left exactly as it is.
}

void CDocument::SetTitle(const QString& title)
{
    m_strTitle = title;
    updateFrameTitles();
}

void CDocument::SetPathName(const QByteArray& pathName)
{
    // The path is made absolute and stored first, because the title is taken from the stored form.
    m_strPathName = absolutePathBytes(pathName);
    SetTitle(GetFileTitle(m_strPathName));
}

CView* CDocument::GetFirstView() const
{
    return m_views.empty() ? nullptr : m_views.front();
}

void CDocument::updateFrameTitles() const
{
    for (CView* view : m_views)
        if (CFrameWnd* frame = view->GetParentFrame())
            frame->OnUpdateFrameTitle();
}
