/*
 * Finds resources by id through one shared map search, where a missing id is an ordinary result.
 */
#include "Resources.h"

namespace {

// The pointer leads into the map itself, so it is valid only while that entry exists.
template <typename Map> const typename Map::mapped_type* findIn(const Map& map, UINT id)
{
    const auto found = map.find(id);
    return found == map.end() ? nullptr : &found->second;
}

} // namespace

const MenuResource* ResourceSet::menu(UINT id) const
{
    return findIn(menus, id);
}

const std::vector<AcceleratorResource>* ResourceSet::acceleratorTable(UINT id) const
{
    return findIn(accelerators, id);
}

std::optional<std::string> ResourceSet::string(UINT id) const
{
    // The copy keeps an empty string stored under the id distinct from no string.
    const std::string* text = findIn(strings, id);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

const DialogResource* ResourceSet::dialog(UINT id) const
{
    return findIn(dialogs, id);
}

const IconResource* ResourceSet::icon(UINT id) const
{
    return findIn(icons, id);
}

std::string versionText(const std::array<std::uint16_t, 4>& version)
{
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) +
           "." + std::to_string(version[3]);
}
