#pragma once
// Qt key events as the virtual key codes of the key messages.

#include "WindowTypes.h"

class QKeyEvent;

// The virtual key of a key event, or 0 for a key the player's windows do not know.
WPARAM virtualKeyFor(const QKeyEvent& event);
