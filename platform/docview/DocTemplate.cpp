/*
 * Creates the document and main window on first use and afterwards loads new contents into the
 * same pair. OpenDocumentFile asks the existing document for permission, supplies whichever object
 * is absent, lets the document start empty or load, and finally has the frame update its view and
 * title. When a step fails, a document made by that same call is taken down again. LoadTemplate
 * has to run first for the titles to be found.
 */
#include "DocTemplate.h"

#include "Document.h"
#include "FrameWnd.h"
#include "PathBytes.h"
#include "ResourceLoading.h"
#include "WinApp.h"

#include <cstdlib>
#include <memory>

namespace {

const QString kUntitled = QStringLiteral("Untitled");

// realpath allocates its result with malloc when given no buffer, so it must be released with
// free, not delete.
struct MallocFree {
    void operator()(char* text) const { std::free(text); }
};

// The path with every symbolic link and "." or ".." resolved; empty when the file does not exist.
QByteArray canonicalPath(const QByteArray& path)
{
    const std::unique_ptr<char, MallocFree> resolved(::realpath(path.constData(), nullptr));
    return resolved ? QByteArray(resolved.get()) : QByteArray();
}

// The same file by any path: symbolic links and "." or ".." resolved where the file exists.
bool sameFile(const QByteArray& a, const QByteArray& b)
{
    // A new document has an empty path and therefore matches no file.
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QByteArray canonicalA = canonicalPath(a);
    const QByteArray canonicalB = canonicalPath(b);
    if (!canonicalA.isEmpty() && !canonicalB.isEmpty())
        return canonicalA == canonicalB;
    // At least one path could not be resolved, so the absolute paths are compared byte for byte.
    return absolutePathBytes(a) == absolutePathBytes(b);
}

} // namespace

CSingleDocTemplate::CSingleDocTemplate(UINT resourceId, DocumentFactory newDocument, FrameFactory newFrame,
                                       ViewFactory newView)
    : m_resourceId(resourceId), m_newDocument(std::move(newDocument)), m_newFrame(std::move(newFrame)),
      m_newView(std::move(newView))
{
}

CSingleDocTemplate::~CSingleDocTemplate()
{
    closeDocument();
}

void CSingleDocTemplate::LoadTemplate()
{
    // A field's position in this list is its DocStringIndex value.
    m_docStrings = loadString(AfxGetApp()->resources(), m_resourceId).split(QLatin1Char('\n'));
}

QString CSingleDocTemplate::GetDocString(DocStringIndex index) const
{
    // A short template string is allowed: with "App\nMovie", docName gives "Movie" and filterExt
    // an empty string.
    return index < m_docStrings.size() ? m_docStrings.at(index) : QString();
}

void CSingleDocTemplate::SetDefaultTitle(CDocument* document) const
{
    const QString name = GetDocString(docName);
    document->SetTitle(name.isEmpty() ? kUntitled : name);
}

CDocument* CSingleDocTemplate::openDocumentFor(const QByteArray& pathName) const
{
    return m_document && sameFile(m_document->GetPathName(), pathName) ? m_document.get() : nullptr;
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const QByteArray* pathName)
{
    const bool created = !m_document;
    if (created) {
        m_document = m_newDocument();
        m_document->m_pDocTemplate = this;
    } else if (!m_document->SaveModified()) {
        // The document refused to be replaced; nothing has been touched yet.
        return nullptr;
    }
    CFrameWnd* frame = m_frame ? m_frame.data() : createFrame(m_document.get());
    if (!frame) {
        if (created)
            m_document.reset();
        return nullptr;
    }
    CDocument* document = m_document.get();
    if (!pathName) {
        SetDefaultTitle(document);
        if (!document->OnNewDocument()) {
            if (created)
                closeDocument();
            return nullptr;
        }
    } else {
        if (!document->OnOpenDocument(*pathName)) {
            // The document, its title and the main window's title stay as they were; at
            // start-up there was nothing before, so the new main window goes again.
            if (created)
                closeDocument();
            return nullptr;
        }
        // Set only after a successful load, which is what keeps the old path and title after a
        // failure.
        document->SetPathName(*pathName);
    }
    // The view is updated last, when the document already has its contents and title.
    frame->InitialUpdateFrame(document);
    return document;
}

CFrameWnd* CSingleDocTemplate::createFrame(CDocument* document)
{
    CFrameWnd* frame = m_newFrame();
    m_frame = frame;
    CWinApp* app = AfxGetApp();
    // Published before LoadFrame so that code running during creation can find the main window. If
    // LoadFrame fails, DestroyWindow clears the pointer again.
    if (app && !app->m_pMainWnd)
        app->m_pMainWnd = frame;
    if (!frame->LoadFrame(m_resourceId, GetDocString(windowTitle), document, m_newView)) {
        destroyFrame();
        return nullptr;
    }
    return frame;
}

void CSingleDocTemplate::destroyFrame()
{
    if (CFrameWnd* frame = m_frame.data()) {
        // DestroyWindow only schedules the deletion, so the QPointer would stay set for a while;
        // cleared here, it cannot hand a dying window to the next OpenDocumentFile.
        m_frame.clear();
        frame->DestroyWindow();
    }
}

void CSingleDocTemplate::closeDocument()
{
    // The window goes first so that its view is torn down while the document still exists.
    destroyFrame();
    m_document.reset();
}
