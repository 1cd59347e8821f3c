/*
 * Turns the bar-separated filter text into toolkit filters, runs a Save dialog over the owner's
 * window and brings back the chosen path. The settings are plain fields read anew by each
 * showSave, so they must be set before the call. It blocks in the dialog's event loop, then stores
 * the path or ends as cancelError says.
 */
#include "CommonDialog.h"

#include "CaretRest.h"
#include "Form.h"
#include "RuntimeError.h"
#include "Trace.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

namespace {

// "desc|*.a;*.b|desc2|*.c" as the toolkit's filters "desc (*.a *.b)", "desc2 (*.c)". The
// patterns are shown only through the description, as the description already names them.
QStringList nameFilters(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList filters;
    // A description without a pattern is dropped: "A|*.a|B" gives only "A (*.a)". Empty text
    // splits into one part, so it gives no filters.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns =
            parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        filters.append(parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return filters;
}

void focusFileNameField(QFileDialog& dialog)
{
    if (auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        field->setFocus(Qt::OtherFocusReason);
}

} // namespace

CommonDialog::CommonDialog(Form& owner) : m_owner(owner) {}

void CommonDialog::showSave()
{
    // Declared before the dialog so that it outlives it; leaving by return or throw restores the
    // blink rate.
    const CaretRest caretRest;
    QFileDialog dialog(m_owner.clientArea()->window());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (flags & CommonDialogFlags::OverwritePrompt) == 0);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    const QStringList filters = nameFilters(filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // filterIndex counts from 1, the list from 0; an index outside it, such as 0, selects the
        // first filter.
        dialog.selectNameFilter(filters.value(filterIndex - 1, filters.first()));
    }
    if (!initDir.empty())
        dialog.setDirectory(QString::fromStdString(initDir));
    // The field takes the focus once the dialog is up, whatever the dialog gave it first.
    QTimer::singleShot(0, &dialog, [&dialog] { focusFileNameField(dialog); });
    FormsTrace("savedialog", dialog.windowTitle().toStdString(), dialog.directory().absolutePath().toStdString());
    // Acceptance without a selected file counts as cancelling.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        fileName = dialog.selectedFiles().first().toStdString();
        return;
    }
    if (cancelError)
        throw RuntimeError(RuntimeError::Category::Cancelled, "the Save dialog was cancelled");
}
