#pragma once
// File > Open's dialog: Qt's own (not the desktop's), offering every file, one to choose.
//
// Qt knows a file only by its name decoded as text, and looks that text up again, encoded, to
// see whether the file exists; for a name that is not UTF-8 it finds nothing. So its list leaves
// such an entry out, and its check refuses the name typed as Qt shows it (U+FFFD for each byte
// that is no UTF-8), alone or in a full path. The dialog takes that choice once its bytes are
// found (PathBytes.h) and name an existing file, or when several entries show as it, which the
// shell then reports. It cannot show the inside of a folder whose name is not UTF-8.

#include "PathBytes.h"

#include <QFileDialog>

class OpenFileDialog : public QFileDialog {
public:
    explicit OpenFileDialog(QWidget* parent);

    // After the dialog was accepted: the chosen file's path as bytes.
    const PathBytesLookup& chosenPath() const { return m_chosen; }

    void accept() override;

private:
    PathBytesLookup m_chosen;
};
