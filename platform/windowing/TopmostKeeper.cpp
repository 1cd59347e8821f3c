#include "TopmostKeeper.h"

#include "x11/X11Connection.h"
#include "x11/X11Stacking.h"
#include "x11/X11WindowActions.h"
#include "x11/X11Windows.h"

#include <algorithm>
#include <optional>

namespace windowing {

namespace {

// Raises again at most this often in one call, when windows keep coming over the window while it
// is raised.
constexpr int kRaisesACall = 3;

std::vector<HWND> handlesOf(const std::vector<Window>& windows)
{
    std::vector<HWND> handles;
    for (const Window window : windows)
        handles.push_back(windowHandleOfId(window));
    return handles;
}

} // namespace

struct TopmostKeeper::State {
    State(x11::Connection& on, Window kept) : connection(on), window(kept) {}

    // The window's top-level window, looked for again when it has left the root (the manager
    // framed the window anew).
    void findTop()
    {
        if (top == None || !stacking->holds(top))
            top = x11::topLevelAncestor(connection, window).value_or(None);
    }

    x11::Connection& connection;
    Window window;
    std::optional<x11::KnownStacking> stacking;
    Window top = None;
    std::vector<Window> overAfterRaise;
};

TopmostKeeper::TopmostKeeper(HWND window)
{
    x11::Connection* connection = x11::Connection::processWide();
    if (window == nullptr || connection == nullptr)
        return;
    m_state = std::make_unique<State>(*connection, windowIdOf(window));
    x11::ErrorTrap trap(*connection);
    m_state->stacking.emplace(*connection);
    m_state->findTop();
    m_state->overAfterRaise = m_state->stacking->windowsOver(m_state->top);
}

TopmostKeeper::~TopmostKeeper() = default;

int TopmostKeeper::descriptor() const
{
    return m_state && m_state->connection.isAlive() ? ConnectionNumber(m_state->connection.display()) : -1;
}

TopmostKeeper::Kept TopmostKeeper::keep()
{
    Kept kept;
    if (!m_state || !m_state->connection.isAlive()) {
        kept.listening = false;
        return kept;
    }
    State& state = *m_state;
    x11::ErrorTrap trap(state.connection);
    for (int raise = 0;; ++raise) {
        state.connection.takeEvents();
        for (const HWND told : handlesOf(state.stacking->takeChanged()))
            kept.heard.push_back(told);
        state.findTop();
        const std::vector<Window> over = state.stacking->windowsOver(state.top);
        const bool newcomer = std::any_of(over.begin(), over.end(), [&](Window window) {
            return std::find(state.overAfterRaise.begin(), state.overAfterRaise.end(), window) ==
                   state.overAfterRaise.end();
        });
        if (over.empty())
            state.overAfterRaise.clear();
        if (!newcomer || raise == kRaisesACall || !state.connection.isAlive()) {
            kept.over = handlesOf(over);
            kept.listening = state.connection.isAlive();
            return kept;
        }
        x11::raiseToTop(state.connection, state.window, &*state.stacking);
        kept.raised = true;
        state.connection.takeEvents();
        state.overAfterRaise = state.stacking->windowsOver(state.top);
    }
}

} // namespace windowing
