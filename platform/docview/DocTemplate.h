#pragma once
// A single-document template: ties a document class, a main window class and a view class to
// one resource id, which names the main window's menu, accelerator table and icon and the
// template string.
//
// The template string has seven fields separated by "\n": the main window's title, the default
// document name (empty: "Untitled"), the name for new files, the open dialog's filter name and
// extension (empty: the dialog offers all files), the file type id and the file type name.
//
// There is at most one document and one main window. A new or opened document reuses them once
// they exist; opening a file that fails leaves the document, its title and the main window's
// title as they were, and at start-up, when nothing existed before, takes the new main window
// away again.

#include "window/WindowTypes.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CDocument;
class CFrameWnd;
class CView;
class QWidget;

class CSingleDocTemplate {
public:
    enum DocStringIndex {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName
    };

    using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
    using FrameFactory = std::function<CFrameWnd*()>;
    using ViewFactory = std::function<CView*(QWidget* parent)>;

    CSingleDocTemplate(UINT resourceId, DocumentFactory newDocument, FrameFactory newFrame,
                       ViewFactory newView);
    ~CSingleDocTemplate();

    template <class Document, class Frame, class View>
    static std::unique_ptr<CSingleDocTemplate> make(UINT resourceId)
    {
        return std::make_unique<CSingleDocTemplate>(
            resourceId, [] { return std::make_unique<Document>(); },
            // A main window deletes itself when it is destroyed; a view belongs to its parent.
            [] { return new Frame; },
            [](QWidget* parent) {
                auto* view = new View;
                view->setParent(parent);
                return static_cast<CView*>(view);
            });
    }

    UINT resourceId() const { return m_resourceId; }
    // Reads the template string from the application's resources.
    void LoadTemplate();
    QString GetDocString(DocStringIndex index) const;

    // pathName nullptr: a new document. Otherwise the full path of the file to open, as bytes.
    CDocument* OpenDocumentFile(const QByteArray* pathName);
    // The document when it is the file at this full path (the same file by any path), else nullptr.
    CDocument* openDocumentFor(const QByteArray& pathName) const;
    void SetDefaultTitle(CDocument* document) const;
    // Destroys the main window and deletes the document.
    void closeDocument();

    CDocument* document() const { return m_document.get(); }
    CFrameWnd* frame() const { return m_frame.data(); }

private:
    CFrameWnd* createFrame(CDocument* document);
    void destroyFrame();

    UINT m_resourceId;
    DocumentFactory m_newDocument;
    FrameFactory m_newFrame;
    ViewFactory m_newView;
    QStringList m_docStrings;
    std::unique_ptr<CDocument> m_document;
    QPointer<CFrameWnd> m_frame;
};
