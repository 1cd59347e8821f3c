#include "QuenfyDoc.h"

#include "QuenfyView.h"

bool CQuenfyDoc::OnNewDocument()
{
    return CDocument::OnNewDocument();
}

bool CQuenfyDoc::OnOpenDocument(const QByteArray& pathName)
{
    if (!CDocument::OnOpenDocument(pathName))
        return false;
    if (auto* view = dynamic_cast<CQuenfyView*>(GetFirstView())) {
        view->m_strMoviePath = pathName;
        if (view->LoadMovie() != 1)
            return false;
    }
    return true;
}

void CQuenfyDoc::Serialize(CArchive&)
{
    // The movie file is read by the movie object, not through the document; there is nothing to
    // store and nothing to read here.
}
