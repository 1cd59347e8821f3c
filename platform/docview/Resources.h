#pragma once
// A program's resources as the shell loads them by number: menus, accelerator tables, strings,
// dialog templates, icons and the version record.
//
// A program describes its resources once, as constant data, and hands the set to its
// application object; the shell looks them up by id when it builds a main window, a dialog or a
// title. Texts are UTF-8. Menu texts use '&' before the mnemonic letter and "\t" before the key
// that the item names; dialog coordinates are dialog units of the dialog's font (DialogUnits.h).

#include "window/WindowTypes.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One item of a drop-down menu; an empty text with command 0 is a separator.
struct MenuItemResource {
    std::string text;
    UINT command = 0;

    bool isSeparator() const { return text.empty() && command == 0; }
};

struct PopupMenuResource {
    std::string title;
    std::vector<MenuItemResource> items;
};

struct MenuResource {
    std::vector<PopupMenuResource> popups;
};

// Modifier flags of an accelerator.
inline constexpr std::uint8_t FSHIFT = 0x04;
inline constexpr std::uint8_t FCONTROL = 0x08;
inline constexpr std::uint8_t FALT = 0x10;

// A key that issues a command: a virtual key (WindowTypes.h, or 'A'..'Z', '0'..'9') and modifiers.
struct AcceleratorResource {
    WPARAM virtualKey = 0;
    std::uint8_t modifiers = 0;
    UINT command = 0;
};

struct DialogControlResource {
    enum class Kind { Icon, Text, DefaultButton };
    Kind kind = Kind::Text;
    int id = -1;
    std::string text; // the text of a label or button
    UINT iconId = 0;  // the icon of an icon control
    int x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogResource {
    std::string caption;
    int cx = 0, cy = 0; // the client area
    std::string fontFace;
    int fontPointSize = 8;
    std::vector<DialogControlResource> controls;
};

// An icon as XPM text; the shell reads it into a picture.
struct IconResource {
    const char* const* xpm = nullptr;
};

// File flags of the version record.
inline constexpr std::uint32_t VS_FF_DEBUG = 0x01;
inline constexpr std::uint32_t VS_FF_PRIVATEBUILD = 0x08;

struct VersionResource {
    std::array<std::uint16_t, 4> fileVersion{};
    std::array<std::uint16_t, 4> productVersion{};
    std::uint32_t fileFlags = 0;
    std::string fileDescription;
    std::string internalName;
    std::string legalTrademarks;
    std::string privateBuild;
};

struct ResourceSet {
    std::map<UINT, MenuResource> menus;
    std::map<UINT, std::vector<AcceleratorResource>> accelerators;
    std::map<UINT, std::string> strings;
    std::map<UINT, DialogResource> dialogs;
    std::map<UINT, IconResource> icons;
    VersionResource version;

    const MenuResource* menu(UINT id) const;
    const std::vector<AcceleratorResource>* acceleratorTable(UINT id) const;
    // The string, or nothing when the set has none under that id.
    std::optional<std::string> string(UINT id) const;
    const DialogResource* dialog(UINT id) const;
    const IconResource* icon(UINT id) const;
};

// "1.0.0.1" for {1, 0, 0, 1}.
std::string versionText(const std::array<std::uint16_t, 4>& version);
