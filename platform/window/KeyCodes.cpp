/*
 * Turns a Qt key into a message key code, by offset within the contiguous ranges and by table for
 * the rest.
 */
#include "KeyCodes.h"

#include <QKeyEvent>

#include <array>
#include <utility>

WPARAM virtualKeyFor(const QKeyEvent& event)
{
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<WPARAM>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<WPARAM>('0' + (key - Qt::Key_0));
    // F6 gives 0x70 + 5 = 0x75, which is VK_F6.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<WPARAM>(0x70 + (key - Qt::Key_F1));
    // Both Enter keys give VK_RETURN, so a window cannot tell them apart.
    static constexpr std::array<std::pair<int, WPARAM>, 14> named{{
        {Qt::Key_Backspace, VK_BACK},
        {Qt::Key_Tab, VK_TAB},
        {Qt::Key_Return, VK_RETURN},
        {Qt::Key_Enter, VK_RETURN},
        {Qt::Key_Shift, VK_SHIFT},
        {Qt::Key_Control, VK_CONTROL},
        {Qt::Key_Escape, VK_ESCAPE},
        {Qt::Key_Space, VK_SPACE},
        {Qt::Key_Left, VK_LEFT},
        {Qt::Key_Up, VK_UP},
        {Qt::Key_Right, VK_RIGHT},
        {Qt::Key_Down, VK_DOWN},
        {Qt::Key_Insert, VK_INSERT},
        {Qt::Key_Delete, VK_DELETE},
    }};
    for (const auto& [qtKey, virtualKey] : named)
        if (qtKey == key)
            return virtualKey;
    // MessageWindow then leaves the event to QWidget instead of sending a message.
    return 0;
}
