#pragma once
// A document: the data behind the main window, with a path and a title.
//
// The document title is the file's name as GetFileTitle shows it (FileTitle.h), or the
// template's default name for a new document. Setting it rewrites the title of the main window.
// The path is kept as the bytes the file system holds (PathBytes.h).
//
// A document of this shell never holds unsaved changes: closing or replacing it asks nothing,
// and Save (ID_FILE_SAVE) writes nothing. In particular it never opens the file it was read from
// for writing, so a movie shown as the document is safe from Ctrl+S.

#include "CmdTarget.h"

#include <QByteArray>
#include <QString>

#include <vector>

class CSingleDocTemplate;
class CView;
class QIODevice;

// The stream a document's Serialize reads from or writes to.
class CArchive {
public:
    enum class Mode { Load, Store };

    CArchive(QIODevice& file, Mode mode) : m_file(file), m_mode(mode) {}

    bool IsStoring() const { return m_mode == Mode::Store; }
    bool IsLoading() const { return m_mode == Mode::Load; }
    QIODevice& file() { return m_file; }

private:
    QIODevice& m_file;
    Mode m_mode;
};

// The shell's word on a file it cannot open: one line on standard error, "tavrin: PATH: reason",
// for a terminal, and, since a file manager starts the program without one, a message box over
// the main window: "Cannot open", the path as shown, and the reason as a sentence of its own.
// The reason is a phrase that follows the path ("it is not a file"). Where the toolkit has no
// screen (its offscreen or minimal platform) the line alone is written: a box there would wait,
// unseen, for an answer that never comes.
void reportOpenFailure(const QByteArray& pathName, const std::string& reason);

class CDocument : public CCmdTarget {
public:
    CDocument();
    ~CDocument() override;

    // The shell's part of a new document: forgets the path. Returns false to refuse.
    virtual bool OnNewDocument();
    // The shell's part of an open: opens the file for reading, lets Serialize read it and closes
    // it. A file that cannot be opened (missing, unreadable, not a regular file) is reported in a
    // message box, and the open fails.
    virtual bool OnOpenDocument(const QByteArray& pathName);
    virtual void Serialize(CArchive& archive);
    // Whether the document may be closed or replaced; there are never changes to save.
    virtual bool SaveModified();

    const QString& GetTitle() const { return m_strTitle; }
    void SetTitle(const QString& title);
    const QByteArray& GetPathName() const { return m_strPathName; }
    // Sets the full path and, from it, the title.
    void SetPathName(const QByteArray& pathName);

    // The first view of the document, or nullptr.
    CView* GetFirstView() const;
    CSingleDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

protected:
    // ID_FILE_SAVE.
    void OnFileSave();

private:
    friend class CSingleDocTemplate;
    friend class CView;
    void updateFrameTitles() const;

    QString m_strTitle;
    QByteArray m_strPathName;
    std::vector<CView*> m_views;
    CSingleDocTemplate* m_pDocTemplate = nullptr;
};
