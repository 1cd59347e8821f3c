#pragma once
// The player's movie object: the one link between the view's window and the movie toolbox.
//
// The view owns one for its whole life and binds it to its window. The object loads a movie
// from a file (or makes an empty one), puts a standard controller on it at the window's top-left
// corner, hands the controller every message of the view, keeps the view sized to the
// controller and writes its own form of the main window's title: the display name, and " - "
// and the file name while a file is loaded.
//
// Limits of the fixed buffers: a path holds at most 254 bytes, since the length-prefixed form
// needs a length byte in front of the terminated text; OpenFile refuses a longer path at once,
// like an empty one, and changes nothing. The title takes at most 31 bytes of the display name
// and 31 of the file name; longer ones are cut there (never inside a UTF-8 character).
//
// It also offers the controller's editing commands, select-all, and a save-as that flattens the
// movie into a new self-contained file; no menu of the shell reaches those yet.
//
// No operation raises an error, and only a save-as that fails shows a message (a save that
// writes nothing must not pass for one that worked). Destruction releases nothing: the owner
// calls DetachWindow first. Only the GUI thread enters the object; ControllerActionFilter runs inside
// controller calls on that same thread.

#include "media/MovieToolbox.h"
#include "window/WindowTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>

class CMoviePlayer final {
public:
    static constexpr std::size_t kPathBytes = 256;
    static constexpr std::size_t kAppNameBytes = 128;
    // The longest path OpenFile takes: the length-prefixed form must fit in m_szPath.
    static constexpr std::size_t kMaxPathLength = kPathBytes - 2;
    // UpdateTitle's pieces: the display name and the file name, each in a buffer of this size.
    static constexpr std::size_t kTitlePieceBytes = 32;
    static constexpr std::size_t kTitleBytes = 256;

    CMoviePlayer();

    // 1 when a movie was loaded from the file, else 0. The file opens before the movie shown is
    // closed: when it does not open, that movie, its path and the title stay as they were, and
    // the toolbox's DescribeMovieOpenFailure says why.
    virtual std::int32_t OpenFile(const char* path);
    virtual void CloseMovie();
    virtual void NewUntitled();
    // Asks for a file name with the Save dialog and writes the movie and all its data there.
    virtual void SaveAs();
    // The controller's answer: nonzero when it used the message.
    virtual ComponentResult OfferMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual std::int32_t AttachWindow(HWND window);
    virtual void DetachWindow();
    virtual void MakeController(Movie movie);
    // The controller's editing commands; each does nothing without a controller. Cut and copy
    // put the selection on the scrap, paste takes it from there.
    virtual void Cut();
    virtual void Copy();
    virtual void Paste();
    virtual void Clear();
    virtual void Undo();
    // Selects the whole movie; nothing without a movie and a controller.
    virtual void SelectAll();
    virtual void UpdateTitle();
    // Writes the part of m_szPath after its last '\' or '/' (all of it without one) into the
    // buffer, cut to fit; leaves the buffer as it was when no path is set.
    virtual void GetFileName(std::span<char> buffer);
    // Copies m_szAppName into the buffer, cut to fit, when it is not empty.
    virtual void GetAppName(std::span<char> buffer);
    // In place: the terminated text becomes its length byte (length modulo 256), its characters
    // and a terminator. A text that would not fit the buffer that way is left as it is.
    virtual void ToPascalString(std::span<char> buffer);
    // In place, the inverse: the length byte (0 to 255) says how many characters follow; they
    // become a terminated text, cut to fit the buffer.
    virtual void ToCString(std::span<char> buffer);
    virtual std::int32_t GetFrameWidthExtra();
    virtual std::int32_t GetFrameHeightExtra();
    virtual std::int32_t GetCaptionHeight();
    virtual void GetDesktopRect(Rect* rect);
    virtual Movie GetMovie();
    // The movie in the file at the path, made in the view's port, or nullptr when it does not open.
    virtual Movie OpenMovieAt(const char* path);

    char m_szAppName[kAppNameBytes];
    std::int32_t m_bLoaded;
    Movie m_movie;
    MovieController m_controller;
    Rect m_movieBox;
    char m_szPath[kPathBytes];
    HWND m_hwndParent;
    HWND m_hwnd;
};

// The controller's action filter: follows a change of the controller's size (its grow box) by
// resizing the window given as reference, with redraw. Always false, so the controller goes on
// with its own handling of every action.
bool ControllerActionFilter(MovieController controller, std::int16_t action, void* params,
                            std::intptr_t refCon);
