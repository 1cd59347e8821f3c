/*
 * Runs one QuickTime movie and its controller inside a view window: opens, creates, edits and
 * saves it, and keeps the parent window's title in step. AttachWindow comes first, since the
 * window handles it stores give the port to draw into and the window to title. Opening or creating
 * a movie closes the previous one, then MakeController builds the controller and sizes the view to
 * it. Window messages reach the controller through OfferMessage, and its size changes come back
 * through ControllerActionFilter. DetachWindow closes the movie before it ends the port
 * association.
 */
#include "MoviePlayer.h"

#include "docview/SaveFileName.h"
#include "docview/WinApp.h"
#include "docview/WindowServices.h"
#include "window/MessageWindow.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Width of the view while no movie is loaded; CloseMovie pairs it with a height of 0.
constexpr std::int16_t kEmptyViewWidth = 320;
// The player's creator code, which a saved movie names as the program that made it.
constexpr OSType kPlayerCreator = 0x54564F44; // 'TVOD'

bool isUtf8Continuation(char byte)
{
    // Continuation bytes have the top bits 10: 0xA9 gives 0x80 and matches, while the lead byte
    // 0xC3 gives 0xC0 and does not.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Copies as much of the text as fits, with its terminator, and never ends inside a multi-byte
// character.
void copyTruncated(std::span<char> destination, const char* text)
{
    if (destination.empty())
        return;
    const std::size_t length = std::strlen(text);
    std::size_t count = std::min(length, destination.size() - 1);
    // Steps back only when the text was cut. For the bytes 61 62 C3 A9 and a destination of 4,
    // count starts at 3, where A9 continues a character, and falls to 2, so the result is "ab"
    // without half a character.
    while (count > 0 && count < length && isUtf8Continuation(text[count]))
        --count;
    std::memmove(destination.data(), text, count);
    destination[count] = '\0';
}

// The selection a cut or copy gave goes to the scrap, and the object keeps no movie of it.
void putOnScrap(Movie selection)
{
    if (!selection)
        return;
    PutMovieOnScrap(selection, 0);
    DisposeMovie(selection);
}

// Rect holds 16-bit coordinates: 40000 becomes 32767 and a negative value becomes 0 instead of
// wrapping round.
std::int16_t clampToInt16(int value)
{
    return static_cast<std::int16_t>(std::clamp(value, 0, 32767));
}

} // namespace

CMoviePlayer::CMoviePlayer()
    : m_szAppName{}, m_bLoaded(0), m_movie(nullptr), m_controller(nullptr), m_movieBox{}, m_szPath{},
      m_hwndParent(nullptr), m_hwnd(nullptr)
{
}

std::int32_t CMoviePlayer::OpenFile(const char* path)
{
    // The length limit is checked here, before the copies below and in OpenMovieAt, which do not
    // check it themselves.
    if (!path || path[0] == '\0' || std::strlen(path) > kMaxPathLength)
        return 0;
    // The new movie opens before the one shown is closed, so that a file that does not open
    // leaves that movie, its frame, its path and the title as they were.
    const Movie opened = OpenMovieAt(path);
    if (!opened)
        return 0;
    CloseMovie();
    // CloseMovie empties m_szPath, so the new path can only be stored after it.
    std::memcpy(m_szPath, path, std::strlen(path) + 1);
    m_movie = opened;
    MakeController(m_movie);
    // CloseMovie disposes of the movie only while this is 1. It is set even when no controller
    // could be made; the editing commands then do nothing.
    m_bLoaded = 1;
    UpdateTitle();
    return 1;
}

// Changes no member, which is what lets OpenFile give up without touching the movie shown. The
// caller owns the movie returned.
Movie CMoviePlayer::OpenMovieAt(const char* path)
{
    char pascalPath[kPathBytes] = {};
    // ToPascalString works in place, so it is given a copy and the caller's path stays as it was.
    std::memcpy(pascalPath, path, std::strlen(path) + 1);
    ToPascalString(pascalPath);
    FSSpec spec;
    MakeFileSpec(0, 0, reinterpret_cast<const unsigned char*>(pascalPath), &spec);
    // The movie draws into the port that is current when it is made: the view's.
    SetPortCurrent(GetWindowPort(m_hwnd), nullptr);
    std::int16_t fileRefNum = 0;
    if (OpenMovieFile(&spec, &fileRefNum, fsRdPerm) != noErr)
        return nullptr;
    Movie movie = nullptr;
    const OSErr error = NewMovieFromFile(&movie, fileRefNum, nullptr, nullptr, newMovieActive, nullptr);
    // The file is needed only while the movie is built, so it is closed whether or not that
    // worked.
    CloseMovieFile(fileRefNum);
    return error == noErr ? movie : nullptr;
}

void CMoviePlayer::CloseMovie()
{
    if (m_bLoaded == 1) {
        m_bLoaded = 0;
        // The controller refers to the movie and therefore goes first.
        if (m_controller)
            DisposeMovieController(m_controller);
        if (m_movie)
            DisposeMovie(m_movie);
        m_controller = nullptr;
        m_movie = nullptr;
    }
    // From here on the work is done even when no movie was loaded, so the view shrinks to its
    // empty size and the title loses its file name in either case.
    SizePortWindow(GetWindowPort(m_hwnd), kEmptyViewWidth, 0, false);
    m_szPath[0] = '\0';
    UpdateTitle();
}

void CMoviePlayer::NewUntitled()
{
    CloseMovie();
    SetPortCurrent(GetWindowPort(m_hwnd), nullptr);
    m_movie = NewMovie(newMovieActive);
    if (!m_movie)
        return;
    // Not a real path: it is stored so that GetFileName, finding no separator, puts it in the
    // title whole.
    copyTruncated(m_szPath, "Untitled");
    UpdateTitle();
    MakeController(m_movie);
    m_bLoaded = 1;
}

void CMoviePlayer::SaveAs()
{
    char fileName[kPathBytes] = {};
    OPENFILENAMEA dialog;
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = GetActiveWindow();
    // The filter is a pair of strings, label and pattern, each ended by a null; the literal's own
    // terminator adds the second null that ends the list.
    dialog.lpstrFilter = "QuickTime Movies (*.mov) \0 *.mov\0";
    dialog.lpstrFile = fileName;
    dialog.nMaxFile = sizeof fileName;
    dialog.Flags = OFN_OVERWRITEPROMPT;
    if (!GetSaveFileNameA(&dialog))
        return;
    // Kept apart because ToPascalString rewrites fileName in place, while the error message needs
    // the name as chosen.
    const std::string chosen = fileName;
    // This is the error reported when the name is too long and the branch below is skipped.
    OSErr error = paramErr;
    // The length-prefixed form needs a byte in front of the name: a longer name is refused.
    if (chosen.size() <= kMaxPathLength) {
        ToPascalString(fileName);
        FSSpec spec;
        error = MakeFileSpec(0, 0, reinterpret_cast<const unsigned char*>(fileName), &spec);
        // The flag createMovieFileDeleteCurFile replaces an existing file, to which the user has
        // agreed in the dialog's overwrite prompt.
        if (error == noErr)
            error = FlattenMovie(m_movie, flattenAddMovieToDataFork, &spec, kPlayerCreator, smSystemScript,
                                 createMovieFileDeleteCurFile, nullptr, nullptr);
    }
    if (error != noErr)
        AfxMessageBox(("Cannot save " + chosen + ".\n" + DescribeMovieError(error)).c_str());
}

ComponentResult CMoviePlayer::OfferMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // GetMessagePos and GetMessageTime describe the message the thread retrieved last, so this
    // must be called while that message is being handled.
    const auto position = static_cast<LPARAM>(GetMessagePos());
    const MSG record{window, message,          wParam,
                     lParam, GetMessageTime(), POINT{GET_X_LPARAM(position), GET_Y_LPARAM(position)}};
    EventRecord event;
    MessageToEvent(record, &event);
    // Without a controller the answer is 0, as for an event the controller did not take.
    return m_controller ? MCIsPlayerEvent(m_controller, &event) : 0;
}

std::int32_t CMoviePlayer::AttachWindow(HWND window)
{
    if (!window)
        return 0;
    m_hwnd = window;
    // The title belongs to the parent window, so the parent must be known before UpdateTitle runs.
    m_hwndParent = GetParent(window);
    UpdateTitle();
    AssociatePort(window, nullptr, 0);
    return 0;
}

void CMoviePlayer::DetachWindow()
{
    // The movie goes while the port still exists, because CloseMovie resizes the window through
    // that port.
    CloseMovie();
    if (m_hwnd) {
        if (CGrafPtr port = GetWindowPort(m_hwnd))
            EndPortAssociation(port);
    }
}

void CMoviePlayer::MakeController(Movie movie)
{
    GetMovieBox(movie, &m_movieBox);
    // Moves the box to the origin and keeps its size: left 10, top 20, right 330, bottom 260
    // becomes 0, 0, 320, 240. With the corner at 0, 0, the controller's right and bottom edges
    // serve as width and height when the window is sized below.
    OffsetRect(&m_movieBox, static_cast<std::int16_t>(-m_movieBox.left),
               static_cast<std::int16_t>(-m_movieBox.top));
    m_controller = NewMovieController(movie, &m_movieBox, mcTopLeftMovie);
    if (!m_controller)
        return;
    Rect bounds;
    MCGetControllerBoundsRect(m_controller, &bounds);
    MCEnableEditing(m_controller, true);
    std::int32_t flags = 0;
    // The flags are read first so that the new one is added without clearing those already set.
    MCDoAction(m_controller, mcActionGetFlags, &flags);
    MCDoAction(m_controller, mcActionSetFlags,
               reinterpret_cast<void*>(static_cast<std::intptr_t>(flags | mcFlagsUseWindowPalette)));
    // The action takes its value in the pointer argument itself; nothing is pointed at.
    MCDoAction(m_controller, mcActionSetKeysEnabled, reinterpret_cast<void*>(std::intptr_t{1}));
    // The filter is a free function without access to this object, so the window handle travels as
    // its reference value.
    MCSetActionFilterWithRefCon(m_controller, ControllerActionFilter,
                                reinterpret_cast<std::intptr_t>(m_hwnd));
    // The grow box may enlarge the movie up to the desktop's size.
    Rect desktop;
    GetDesktopRect(&desktop);
    MCDoAction(m_controller, mcActionSetGrowBoxBounds, &desktop);
    SizePortWindow(GetWindowPort(m_hwnd), bounds.right, bounds.bottom, false);
}

void CMoviePlayer::Cut()
{
    // MCCut hands over the removed part as a movie of its own, which putOnScrap disposes of.
    if (m_controller)
        putOnScrap(MCCut(m_controller));
}

void CMoviePlayer::Copy()
{
    if (m_controller)
        putOnScrap(MCCopy(m_controller));
}

void CMoviePlayer::Paste()
{
    // With no source movie given, the controller pastes what is on the scrap.
    if (m_controller)
        MCPaste(m_controller, nullptr);
}

void CMoviePlayer::Clear()
{
    if (m_controller)
        MCClear(m_controller);
}

void CMoviePlayer::Undo()
{
    if (m_controller)
        MCUndo(m_controller);
}

void CMoviePlayer::SelectAll()
{
    if (!m_movie || !m_controller)
        return;
    TimeRecord time;
    time.value = 0;
    // Start and length are counted in the movie's own time scale: at 600 units a second, a
    // duration of 6000 selects ten seconds.
    time.scale = GetMovieTimeScale(m_movie);
    time.base = nullptr;
    MCDoAction(m_controller, mcActionSetSelectionBegin, &time);
    time.value = GetMovieDuration(m_movie);
    MCDoAction(m_controller, mcActionSetSelectionDuration, &time);
}

// Gives "App - clip.mov" when both pieces are known and one piece alone, without the dash, when
// the other is empty. The longest title takes 31 + 3 + 31 bytes and a terminator, 66 in all.
void CMoviePlayer::UpdateTitle()
{
    char title[kTitleBytes] = {};
    char appName[kTitlePieceBytes] = {};
    char fileName[kTitlePieceBytes] = {};
    GetAppName(appName);
    GetFileName(fileName);
    // Each piece holds at most 31 bytes, so the title cannot outgrow its buffer.
    std::strcpy(title, appName);
    if (fileName[0] != '\0') {
        if (appName[0] != '\0')
            std::strcat(title, " - ");
        std::strcat(title, fileName);
    }
    SetWindowText(m_hwndParent, title);
}

// Leaves the buffer untouched when there is no path, so the caller must clear it first, as
// UpdateTitle does.
void CMoviePlayer::GetFileName(std::span<char> buffer)
{
    if (m_szPath[0] == '\0')
        return;
    // Paths of either kind of separator may arrive, so the last of either counts.
    const std::string_view path(m_szPath);
    // In "C:\films\a.mov" the last separator is at 8, so the name starts at 9 and reads "a.mov".
    const std::size_t separator = path.find_last_of("\\/");
    copyTruncated(buffer, separator == std::string_view::npos ? m_szPath : m_szPath + separator + 1);
}

void CMoviePlayer::GetAppName(std::span<char> buffer)
{
    if (m_szAppName[0] != '\0')
        copyTruncated(buffer, m_szAppName);
}

void CMoviePlayer::ToPascalString(std::span<char> buffer)
{
    const std::size_t length =
        static_cast<std::size_t>(std::find(buffer.begin(), buffer.end(), '\0') - buffer.begin());
    // Room is needed for the length byte, the text and the terminator; a 256-byte buffer takes at
    // most 254 characters. A text that does not fit, or has no terminator, stays unchanged.
    if (length + 2 > buffer.size())
        return;
    std::memmove(buffer.data() + 1, buffer.data(), length + 1);
    buffer[0] = static_cast<char>(static_cast<unsigned char>(length % 256));
}

void CMoviePlayer::ToCString(std::span<char> buffer)
{
    if (buffer.empty())
        return;
    const std::size_t declared = static_cast<unsigned char>(buffer[0]);
    // The declared length is not relied on: a 10-byte buffer that claims 200 keeps 9 bytes and the
    // terminator.
    const std::size_t length = std::min(declared, buffer.size() - 1);
    std::memmove(buffer.data(), buffer.data() + 1, length);
    buffer[length] = '\0';
}

std::int32_t CMoviePlayer::GetFrameWidthExtra()
{
    RECT window;
    RECT client;
    GetWindowRect(m_hwndParent, &window);
    GetClientRect(m_hwndParent, &client);
    // Both side borders together: a window 336 wide with a client area of 320 gives 16.
    return (window.right - window.left) - (client.right - client.left);
}

std::int32_t CMoviePlayer::GetFrameHeightExtra()
{
    RECT window;
    RECT client;
    GetWindowRect(m_hwndParent, &window);
    GetClientRect(m_hwndParent, &client);
    // The caption is taken out because GetCaptionHeight gives it separately: 279 - 240 - 23 leaves
    // 16.
    return (window.bottom - window.top) - (client.bottom - client.top) - GetCaptionHeight();
}

std::int32_t CMoviePlayer::GetCaptionHeight()
{
    if (!IsWindow(m_hwndParent))
        return 0;
    const auto style = static_cast<DWORD>(GetWindowLong(m_hwndParent, GWL_STYLE));
    return (style & WS_CAPTION) != 0 ? GetSystemMetrics(SM_CYCAPTION) : 0;
}

void CMoviePlayer::GetDesktopRect(Rect* rect)
{
    if (!rect)
        return;
    RECT desktop;
    GetWindowRect(GetDesktopWindow(), &desktop);
    // Only the desktop's size is passed on; its origin is set to 0, 0.
    rect->top = 0;
    rect->left = 0;
    rect->bottom = clampToInt16(desktop.bottom - desktop.top);
    rect->right = clampToInt16(desktop.right - desktop.left);
}

Movie CMoviePlayer::GetMovie()
{
    // The object still owns the movie, so the pointer is good only until the next CloseMovie.
    return m_movie;
}

bool ControllerActionFilter(MovieController controller, std::int16_t action, void*, std::intptr_t refCon)
{
    if (action == mcActionControllerSizeChanged) {
        Rect bounds;
        MCGetControllerBoundsRect(controller, &bounds);
        SizePortWindow(GetWindowPort(reinterpret_cast<HWND>(refCon)), bounds.right, bounds.bottom, true);
    }
    // False lets the controller go on with its own handling of the action, including the size
    // change seen here.
    return false;
}
