#pragma once
// The numbers of the player's own resources. The standard commands and strings keep the shell's
// numbers (StandardCommands.h).

#include "window/WindowTypes.h"

// Menu, accelerator table, main window icon and template string of the document template.
inline constexpr UINT IDR_MAINFRAME = 128;
// The icon of the About box.
inline constexpr UINT IDI_ABOUTBOX = 129;
inline constexpr UINT IDD_ABOUTBOX = 100;
// A control that nothing refers to by number.
inline constexpr int IDC_STATIC = -1;
