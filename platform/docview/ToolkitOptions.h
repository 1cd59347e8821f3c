#pragma once
// The options Qt's application object takes out of the player's command line itself (-platform
// xcb, -style Fusion, -display :1, ...), so that the player can tell them from options it does
// not know before the toolkit is started.

#include <string_view>

// Whether the argument names one of the toolkit's options, with one dash or two, and for those
// that take it so the value after "=" (-style=Fusion).
bool isToolkitOption(std::string_view argument);
