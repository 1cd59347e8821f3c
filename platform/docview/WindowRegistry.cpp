/*
 * Keeps one process-wide table from a widget's address to a guarded pointer and its style words,
 * and answers all handle queries from it. A lookup reads the table before it touches a widget, so
 * an unknown or outdated handle just finds nothing.
 */
#include "WindowRegistry.h"

#include <QHash>
#include <QWindow>

namespace {

struct Entry {
    QPointer<QWidget> widget;
    DWORD style = 0;
    DWORD exStyle = 0;
};

QHash<HWND, Entry>& entries()
{
    static QHash<HWND, Entry> registered;
    return registered;
}

HWND toHandle(const QWidget* window)
{
    return reinterpret_cast<HWND>(const_cast<QWidget*>(window));
}

// An entry whose widget has gone (deleted without remove()) counts as absent.
const Entry* liveEntry(HWND window)
{
    const auto found = entries().constFind(window);
    // QPointer turns null when its widget is destroyed, so even if a new widget gets the same
    // address, the old entry stays dead until add() replaces it.
    if (found == entries().constEnd() || found->widget.isNull())
        return nullptr;
    // This points into the hash, so use it before the next insert or remove.
    return &found.value();
}

} // namespace

HWND WindowRegistry::desktopHandle()
{
    // A fixed odd value can never be the address of a widget.
    return reinterpret_cast<HWND>(std::uintptr_t{1});
}

HWND WindowRegistry::add(QWidget* window, DWORD style, DWORD exStyle)
{
    const HWND handle = toHandle(window);
    entries().insert(handle, Entry{window, style, exStyle});
    return handle;
}

void WindowRegistry::remove(QWidget* window)
{
    entries().remove(toHandle(window));
}

HWND WindowRegistry::handleOf(const QWidget* window)
{
    const HWND handle = toHandle(window);
    return liveEntry(handle) ? handle : nullptr;
}

QWidget* WindowRegistry::widgetFor(HWND window)
{
    const Entry* entry = liveEntry(window);
    return entry ? entry->widget.data() : nullptr;
}

bool WindowRegistry::contains(HWND window)
{
    // The desktop has no entry, so it needs its own test; style() gives 0 for it.
    return window == desktopHandle() || liveEntry(window);
}

DWORD WindowRegistry::style(HWND window)
{
    const Entry* entry = liveEntry(window);
    return entry ? entry->style : 0;
}

DWORD WindowRegistry::exStyle(HWND window)
{
    const Entry* entry = liveEntry(window);
    return entry ? entry->exStyle : 0;
}

void WindowRegistry::setStyle(HWND window, DWORD style)
{
    const auto found = entries().find(window);
    if (found != entries().end())
        found->style = style;
}

QMargins WindowRegistry::managerFrame(DWORD style)
{
    QMargins anyFrame;
    for (const Entry& entry : std::as_const(entries())) {
        if (entry.widget.isNull() || !entry.widget->isWindow())
            continue;
        const QWindow* native = entry.widget->windowHandle();
        // A widget has no QWindow until its native window is created, and margins stay null until
        // it is framed.
        if (!native || !native->isVisible() || native->frameMargins().isNull())
            continue;
        if (entry.style == style)
            return native->frameMargins();
        // Remembered as the fallback; the search goes on for an exact style match.
        anyFrame = native->frameMargins();
    }
    return anyFrame;
}
