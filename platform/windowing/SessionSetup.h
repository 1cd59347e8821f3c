#pragma once
// Getting a program ready for its session before the toolkit starts.

#include "SessionEnvironment.h"

// Chooses for this process (SessionEnvironment.h), opening the X display once to see whether it
// answers, and where the choice says so sets QT_QPA_PLATFORM=xcb in the process's environment.
// Call it first thing in main, before the toolkit's application object is made, which reads
// that variable once. It also turns the toolkit's own scaling off and passes the desktop's scale
// on as a font resolution (chooseScale), and makes the program end at once, with status 1, when
// the toolkit's connection to the X server breaks. The refusal is the caller's to report.
SessionChoice prepareSession();
