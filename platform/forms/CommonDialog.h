#pragma once
// The common-dialog component: the file Save dialog with its settings, invisible until shown.
//
// The dialog is the toolkit's own (not a desktop portal's), so it works on any X display and can
// be driven from the keyboard: the file-name field has the focus and Enter accepts. A name typed
// without a folder is taken in the dialog's current folder; no extension is added.

#include <string>

class Form;

namespace CommonDialogFlags {
// The only flags that change anything here; every other flag is accepted and has no effect.
inline constexpr int OverwritePrompt = 0x2;
inline constexpr int HideReadOnly = 0x4;
} // namespace CommonDialogFlags

class CommonDialog {
public:
    explicit CommonDialog(Form& owner);

    // When true, cancelling the dialog throws RuntimeError Cancelled.
    bool cancelError = false;
    int flags = 0;
    // Pairs of description and pattern, all separated by bars: "All bitmap files (*.bmp)|*.bmp".
    // A pattern may list several, separated by semicolons.
    std::string filter;
    // The pair shown first, counting from 1.
    int filterIndex = 1;
    // The folder the dialog opens in; the current folder when empty.
    std::string initDir;
    // The chosen file's full path after a successful showSave.
    std::string fileName;

    // Shows the Save dialog modally over the owner. Returns when a name has been chosen (then in
    // fileName) or the dialog was cancelled (fileName unchanged).
    void showSave();

private:
    Form& m_owner;
};
