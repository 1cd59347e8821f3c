#pragma once
// The system's Save dialog, as a program asks for it with a record of settings.
//
// The filter is pairs of terminated texts (what the list shows, then its patterns separated by
// ';'), ended by an empty text. The chosen path goes into the caller's buffer; a path that does
// not fit is refused rather than cut.

#include "WindowServices.h"

struct OPENFILENAMEA {
    DWORD lStructSize = 0;
    HWND hwndOwner = nullptr;
    const char* lpstrFilter = nullptr;
    char* lpstrFile = nullptr; // in: the name to start with (may be empty); out: the chosen path
    DWORD nMaxFile = 0;        // the buffer's size in bytes
    const char* lpstrTitle = nullptr;      // none: the dialog's usual title
    const char* lpstrInitialDir = nullptr; // none: the current folder
    const char* lpstrDefExt = nullptr;     // none: a name is taken as typed
    DWORD Flags = 0;
};

inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;

// Shows the dialog modally over the owner; TRUE once a name has been chosen, FALSE when the
// person cancels or the path does not fit the buffer.
BOOL GetSaveFileNameA(OPENFILENAMEA* settings);
