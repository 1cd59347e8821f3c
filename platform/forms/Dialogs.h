#pragma once
// Modal message boxes and input boxes.
//
// Both are application-modal and can be driven from the keyboard: Enter presses the default
// button (OK, or Yes); a message box's Yes and No also answer to Y and N, and Escape answers No;
// an input box's text field has the focus, and Escape cancels it. Texts may end their lines with
// CR LF.

#include <string>

// The buttons and icon of a message box, as the Win32 flag values; one buttons value plus one icon.
namespace MsgBoxStyle {
inline constexpr int OkOnly = 0;
inline constexpr int YesNo = 4;
inline constexpr int Exclamation = 48;
inline constexpr int Information = 64;
} // namespace MsgBoxStyle

// The button that closed a message box.
namespace MsgBoxResult {
inline constexpr int Ok = 1;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
} // namespace MsgBoxResult

// Shows the text with the buttons and icon that the flags name, under the title, until a button
// is pressed; returns that button. Flags other than those above are ignored.
int MsgBox(const std::string& prompt, int flags, const std::string& title);

// Asks for a line of text under the prompt; returns what was typed, or an empty text on Cancel.
std::string InputBox(const std::string& prompt, const std::string& title);
