#include "ToolkitOptions.h"

#include <algorithm>
#include <array>

namespace {

// The options of Qt's application objects, and those its xcb platform keeps from older X programs.
constexpr std::array<std::string_view, 18> kToolkitOptions = {
    // QGuiApplication
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "reverse", "session",
    // xcb
    "display", "geometry", "name", "title", "icon",
    // QApplication
    "style", "stylesheet", "widgetcount", "qmljsdebugger"};

// The options that the toolkit also reads in the form -option=value.
constexpr std::array<std::string_view, 3> kWithValueAfterEquals = {"style", "stylesheet", "qmljsdebugger"};

template <std::size_t N> bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

bool isToolkitOption(std::string_view argument)
{
    if (!argument.starts_with('-'))
        return false;
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    if (isOneOf(argument, kToolkitOptions))
        return true;
    const std::size_t equals = argument.find('=');
    return equals != std::string_view::npos && isOneOf(argument.substr(0, equals), kWithValueAfterEquals);
}
