/*
 * Fills Qt's own file dialog from the caller's record, runs it and writes the chosen path back.
 * The caller's buffer serves both ways: its text preselects a name, and it is overwritten only on
 * success, so every FALSE leaves it as it was.
 */
#include "SaveFileName.h"

#include "WindowRegistry.h"

#include <QFile>
#include <QFileDialog>
#include <QStringList>

#include <cstring>

namespace {

// The toolkit shows a filter as "text (patterns)" and reads the patterns back out of the
// parentheses, so the patterns go there, whatever the text already says.
QStringList nameFilters(const char* filter)
{
    QStringList filters;
    // Each round takes two texts: "Movies", "*.avi;*.mov" becomes "Movies (*.avi *.mov)". An empty
    // first text ends the list.
    while (filter && filter[0] != '\0') {
        const QString text = QString::fromUtf8(filter).trimmed();
        filter += std::strlen(filter) + 1;
        const QString patterns = QString::fromUtf8(filter).trimmed().replace(QLatin1Char(';'), QLatin1Char(' '));
        filter += std::strlen(filter) + 1;
        // The patterns are compared after ';' has become a space, so a text ending in "(*.avi)" is
        // kept, while one ending in "(*.avi;*.mov)" gets a second pair of parentheses.
        filters << (patterns.isEmpty() || text.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')'))
                        ? text
                        : text + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return filters;
}

} // namespace

BOOL GetSaveFileNameA(OPENFILENAMEA* settings)
{
    if (!settings || !settings->lpstrFile || settings->nMaxFile == 0)
        return FALSE;
    QFileDialog dialog(WindowRegistry::widgetFor(settings->hwndOwner),
                       settings->lpstrTitle ? QString::fromUtf8(settings->lpstrTitle) : QStringLiteral("Save As"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (settings->Flags & OFN_OVERWRITEPROMPT) == 0);
    const QStringList filters = nameFilters(settings->lpstrFilter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (settings->lpstrInitialDir)
        dialog.setDirectory(QString::fromUtf8(settings->lpstrInitialDir));
    if (settings->lpstrDefExt)
        dialog.setDefaultSuffix(QString::fromUtf8(settings->lpstrDefExt));
    const std::size_t given = strnlen(settings->lpstrFile, settings->nMaxFile);
    // A length equal to the buffer size means no terminator was found, so that content is not used
    // as a name.
    if (given > 0 && given < settings->nMaxFile)
        dialog.selectFile(QString::fromUtf8(settings->lpstrFile, static_cast<qsizetype>(given)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().size() != 1)
        return FALSE;
    const QByteArray path = QFile::encodeName(dialog.selectedFiles().constFirst());
    // The terminator needs a byte too: a buffer of 260 takes a path of 259 bytes at most.
    if (static_cast<std::size_t>(path.size()) + 1 > settings->nMaxFile)
        return FALSE;
    std::memcpy(settings->lpstrFile, path.constData(), static_cast<std::size_t>(path.size()) + 1);
    return TRUE;
}
