#pragma once
// Reading window properties: lists of windows and numbers, and titles.
//
// Each read is one round trip. A window that has gone reads as one without the property; the
// caller's error trap takes the error.

#include "X11Connection.h"

#include <optional>
#include <string>
#include <vector>

namespace x11 {

// The values of a 32-bit property (CARDINAL, WINDOW, ATOM); nullopt when the window lacks it.
std::optional<std::vector<unsigned long>> cardinals(Connection& connection, Window window,
                                                    const char* property);

bool hasProperty(Connection& connection, Window window, const char* property);

// The window's title in UTF-8: _NET_WM_NAME when it has one, else WM_NAME (Latin-1 and compound
// text converted); nullopt when it has neither.
std::optional<std::string> title(Connection& connection, Window window);

} // namespace x11
