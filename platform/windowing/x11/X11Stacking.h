#pragma once
// The stacking of the screen's top-level windows (the root's children), kept from the events the
// X server sends of them instead of read again at every question.
//
// While a KnownStacking exists, the connection hears the root's substructure events: each window
// made, shown, hidden, moved, resized, restacked, reparented or destroyed there. The stacking is
// read once at the start (the root's children and where each lies) and then follows those
// events, so that asking what lies over a window costs no round trip; events the server sent
// before the first reading, which it already holds, are passed over.

#include "X11Connection.h"

#include <optional>
#include <vector>

namespace x11 {

class KnownStacking : public EventListener {
public:
    // Reads the stacking; the caller holds an ErrorTrap.
    explicit KnownStacking(Connection& connection);
    ~KnownStacking() override;
    KnownStacking(const KnownStacking&) = delete;
    KnownStacking& operator=(const KnownStacking&) = delete;

    // The shown windows stacked above the top-level window top whose outer rectangles (borders
    // included) overlap its own, lowest first; popups (override-redirect windows), which no
    // manager stacks anything above, do not count. Empty as well when top is not a shown child
    // of the root.
    std::vector<Window> windowsOver(Window top) const;
    // Whether the window is one of the root's children.
    bool holds(Window window) const;

    // The top-level windows that events have told of since the last call, in the order heard.
    std::vector<Window> takeChanged();

    void heard(const XEvent& event) override;

private:
    struct TopLevel {
        Window window = None;
        int x = 0;
        int y = 0;
        int outerWidth = 0; // borders included
        int outerHeight = 0;
        bool shown = false;
        bool popup = false;
    };

    std::vector<TopLevel>::iterator find(Window window);
    std::vector<TopLevel>::const_iterator find(Window window) const;
    void readAll();
    void readOne(Window window);
    void place(Window window, Window below);
    void noteChanged(Window window);

    Connection& m_connection;
    std::vector<TopLevel> m_stack; // bottom first
    unsigned long m_readSerial = 0;
    std::vector<Window> m_changed;
};

} // namespace x11
