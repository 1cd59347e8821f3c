#include "OpenFileDialog.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace {

bool isExistingFile(const QByteArray& path)
{
    struct stat status {};
    return ::stat(path.constData(), &status) == 0 && !S_ISDIR(status.st_mode);
}

} // namespace

OpenFileDialog::OpenFileDialog(QWidget* parent) : QFileDialog(parent, QStringLiteral("Open"))
{
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    // The document type names no filter, so the dialog offers every file.
    setNameFilter(QStringLiteral("All Files (*)"));
}

void OpenFileDialog::accept()
{
    const QStringList files = selectedFiles();
    if (files.size() != 1) {
        QFileDialog::accept();
        return;
    }
    m_chosen = findPathBytes(files.constFirst());
    // Qt's own handling goes on for the names it can look up: it goes into a folder, warns of a
    // missing file and accepts an existing one.
    const bool takenHere =
        !QFileInfo::exists(files.constFirst()) &&
        (m_chosen.result == PathBytesLookup::Result::Ambiguous || isExistingFile(m_chosen.path));
    if (takenHere)
        QDialog::accept();
    else
        QFileDialog::accept();
}
