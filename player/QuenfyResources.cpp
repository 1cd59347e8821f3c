#include "QuenfyResources.h"

#include "docview/StandardCommands.h"
#include "resource.h"

#include "icons/about.xpm"
#include "icons/tavrin.xpm"

namespace {

// The text after each tab is only a label. The keys themselves come from mainAccelerators, so a
// changed shortcut must be changed in both places.
MenuResource mainMenu()
{
    const MenuItemResource separator;
    return MenuResource{{
        {"&File", {{"&Open...\tCtrl+O", ID_FILE_OPEN}, separator, {"E&xit", ID_APP_EXIT}}},
        // No one handles the editing commands, so these items show disabled.
        {"&Edit",
         {{"&Undo\tCtrl+Z", ID_EDIT_UNDO},
          separator,
          {"Cu&t\tCtrl+X", ID_EDIT_CUT},
          {"&Copy\tCtrl+C", ID_EDIT_COPY},
          {"&Paste\tCtrl+V", ID_EDIT_PASTE}}},
        {"&Help", {{"&About Zelbo MOV Player...", ID_APP_ABOUT}}},
    }};
}

std::vector<AcceleratorResource> mainAccelerators()
{
    // Each entry is a key, its modifier (0 for none) and a command. Several commands have two
    // keys, such as Ctrl+C and Ctrl+Insert for copying, and Ctrl+N reaches ID_FILE_NEW although
    // the File menu has no item for it.
    return {
        {'C', FCONTROL, ID_EDIT_COPY},      {'N', FCONTROL, ID_FILE_NEW},
        {'O', FCONTROL, ID_FILE_OPEN},      {'S', FCONTROL, ID_FILE_SAVE},
        {'V', FCONTROL, ID_EDIT_PASTE},     {VK_BACK, FALT, ID_EDIT_UNDO},
        {VK_DELETE, FSHIFT, ID_EDIT_CUT},   {VK_F6, 0, ID_NEXT_PANE},
        {VK_F6, FSHIFT, ID_PREV_PANE},      {VK_INSERT, FCONTROL, ID_EDIT_COPY},
        {VK_INSERT, FSHIFT, ID_EDIT_PASTE}, {'X', FCONTROL, ID_EDIT_CUT},
        {'Z', FCONTROL, ID_EDIT_UNDO},
    };
}

DialogResource aboutBox()
{
    using Kind = DialogControlResource::Kind;
    DialogResource dialog;
    dialog.caption = "About Zelbo QuickTime MOV Viewer";
    dialog.cx = 217;
    dialog.cy = 55;
    dialog.fontFace = "MS Sans Serif";
    dialog.fontPointSize = 8;
    // The four numbers at the end are x, y, width and height. The button ends at 178 + 32 = 210,
    // which leaves 7 of the dialog's 217 at the right, the same as above it.
    dialog.controls = {
        {Kind::Icon, IDC_STATIC, "", IDI_ABOUTBOX, 11, 17, 20, 20},
        {Kind::Text, IDC_STATIC, "Zelbo QuickTime MOV Viewer V1.00", 0, 40, 10, 119, 8},
        {Kind::Text, IDC_STATIC, "Shows one QuickTime movie at a time", 0, 40, 25, 139, 8},
        {Kind::DefaultButton, IDOK, "OK", 0, 178, 7, 32, 14},
    };
    return dialog;
}

// Numbers the texts upward from first, so their order matters: starting at 57600, the second text
// gets 57601. A text put in the middle shifts all after it, and an identifier already in the table
// is overwritten.
void addRange(std::map<UINT, std::string>& strings, UINT first, std::initializer_list<const char*> texts)
{
    UINT id = first;
    for (const char* text : texts)
        strings[id++] = text;
}

// The shell's command prompts and indicator texts are part of the table, though with no status
// bar nothing shows them.
std::map<UINT, std::string> stringTable()
{
    std::map<UINT, std::string> strings;
    // Seven fields divided by line breaks and known by position, so the empty ones must stay: the
    // second, fourth and fifth are empty here.
    strings[IDR_MAINFRAME] = "Tavrin Zelbo\n\nZelbo\n\n\nTavrinZelbo.Document\nZelbo Document";
    strings[AFX_IDS_APP_TITLE] = "Zelbo MOV Player";
    strings[57345] = "Ready";
    addRange(strings, 57600,
             {"Create a new document\nNew", "Open an existing document\nOpen",
              "Close the active document\nClose", "Save the active document\nSave",
              "Save the active document with a new name\nSave As"});
    // Both ends count, so sixteen identifiers share this text.
    for (UINT id = 57616; id <= 57631; ++id)
        strings[id] = "Open this document";
    // In the command texts, the long prompt stands before the line break and the short name after
    // it.
    addRange(strings, 57632,
             {"Erase the selection\nErase", "Erase everything\nErase All",
              "Copy the selection and put it on the Clipboard\nCopy",
              "Cut the selection and put it on the Clipboard\nCut", "Find the specified text\nFind",
              "Insert Clipboard contents\nPaste"});
    // A call of its own because the range before ends at 57637, and 57638 and 57639 have no text.
    addRange(strings, 57640,
             {"Repeat the last action\nRepeat", "Replace specific text with different text\nReplace",
              "Select the entire document\nSelect All", "Undo the last action\nUndo",
              "Redo the previously undone action\nRedo"});
    strings[57653] = "Split the active window into panes\nSplit";
    addRange(strings, 57664,
             {"Display program information, version number and copyright\nAbout",
              "Quit the application; prompts to save documents\nExit"});
    addRange(strings, 57680,
             {"Switch to the next window pane\nNext Pane",
              "Switch back to the previous window pane\nPrevious Pane"});
    addRange(strings, 59136, {"EXT", "CAP", "NUM", "SCRL", "OVR", "REC"});
    addRange(strings, 61184,
             {"Change the window size", "Change the window position", "Reduce the window to an icon",
              "Enlarge the window to full size", "Switch to the next document window",
              "Switch to the previous document window",
              "Close the active window and prompts to save the documents"});
    // The seven texts above end at 61190; these two follow after a gap.
    addRange(strings, 61202, {"Restore the window to normal size", "Activate Task List"});
    return strings;
}

VersionResource versionRecord()
{
    VersionResource version;
    version.fileVersion = {1, 0, 0, 1};
    version.productVersion = {1, 0, 0, 1};
    // With both flags set, the --version answer ends in "debug private-build".
    version.fileFlags = VS_FF_DEBUG | VS_FF_PRIVATEBUILD;
    version.fileDescription = "Zelbo MOV Player";
    version.internalName = "Tavrin";
    version.legalTrademarks = "Zelbo";
    version.privateBuild = "Beta1";
    return version;
}

ResourceSet makeResources()
{
    ResourceSet resources;
    // Menu, accelerators, main string and icon share IDR_MAINFRAME, the one identifier given to
    // the document template.
    resources.menus[IDR_MAINFRAME] = mainMenu();
    resources.accelerators[IDR_MAINFRAME] = mainAccelerators();
    resources.strings = stringTable();
    resources.dialogs[IDD_ABOUTBOX] = aboutBox();
    resources.icons[IDR_MAINFRAME] = IconResource{tavrin_xpm};
    // The key must match the icon identifier in the About box's control list.
    resources.icons[IDI_ABOUTBOX] = IconResource{about_xpm};
    resources.version = versionRecord();
    return resources;
}

} // namespace

const ResourceSet& quenfyResources()
{
    // A local static is built when first asked for. The global application object asks from its
    // constructor, before main, when a global in this file might not exist yet.
    static const ResourceSet resources = makeResources();
    return resources;
}
