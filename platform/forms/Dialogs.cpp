/*
 * Builds a fresh application-modal Qt box for each call, waits in its nested event loop and turns
 * the outcome into a Win32 result number or a string.
 */
#include "Dialogs.h"

#include "CaretRest.h"
#include "QtValues.h"
#include "Trace.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

QMessageBox::Icon iconFor(int flags)
{
    // The two hex digits are read apart: 52 (4 + 48) gives 48 here, the warning icon, and 4 under
    // the 0x0F mask in MsgBox, the Yes and No buttons.
    switch (flags & 0xF0) {
    case MsgBoxStyle::Exclamation:
        return QMessageBox::Warning;
    case MsgBoxStyle::Information:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

int MsgBox(const std::string& prompt, int flags, const std::string& title)
{
    FormsTrace("msgbox", title, prompt);
    QMessageBox box(iconFor(flags), QString::fromStdString(title), displayText(prompt), QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    // Without this Qt guesses the format, and a prompt that looks like markup would be rendered as
    // such.
    box.setTextFormat(Qt::PlainText);
    if ((flags & 0x0F) == MsgBoxStyle::YesNo) {
        QPushButton* yes = box.addButton(QMessageBox::Yes);
        box.addButton(QMessageBox::No);
        // Escape and the window's close button answer No, as the toolkit's boxes do.
        box.setDefaultButton(yes);
        box.exec();
        // Testing for Yes alone makes every other way of closing the box count as No.
        return box.clickedButton() == yes ? MsgBoxResult::Yes : MsgBoxResult::No;
    }
    box.setDefaultButton(box.addButton(QMessageBox::Ok));
    box.exec();
    return MsgBoxResult::Ok;
}

std::string InputBox(const std::string& prompt, const std::string& title)
{
    FormsTrace("inputbox", title, prompt);
    const CaretRest caretRest;
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(QString::fromStdString(title));
    dialog.setLabelText(displayText(prompt));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue().toStdString();
}
