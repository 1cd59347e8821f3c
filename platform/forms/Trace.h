#pragma once
// What the forms runtime shows, written to standard error when FORMS_TRACE is set, so that a test
// (or a person asking what the grabber is doing) can follow it without reading pixels. One line
// an event, line breaks in texts written as \r and \n:
//
//   msgbox [TITLE] [TEXT]         a message box is shown
//   inputbox [TITLE] [PROMPT]     an input box is shown
//   savedialog [TITLE] [FOLDER]   the Save dialog is shown, opened in FOLDER
//   caption [FORM] [TEXT]         a label of the form captioned FORM shows a new text
//
// A line is written before the window it names is shown, and flushed at once.

#include <string>

void FormsTrace(const char* kind, const std::string& subject, const std::string& text);
