#pragma once
// The player's document: no content of its own. Opening it hands the path, as its bytes, to the
// view, which loads the movie; the open fails when that file is no movie or the movie object
// cannot take its path.

#include "docview/Document.h"

class CQuenfyDoc : public CDocument {
public:
    bool OnNewDocument() override;
    bool OnOpenDocument(const QByteArray& pathName) override;
    void Serialize(CArchive& archive) override;
};
