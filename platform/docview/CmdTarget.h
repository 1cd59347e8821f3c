#pragma once
// Objects that handle commands by number: the application, documents, main windows and views.
//
// A command goes first to the active view, then to its document, then to the main window and
// last to the application; the first that has a handler for the number runs it. A command that
// none of them handles is disabled: its menu item shows greyed and its keys do nothing.

#include "window/WindowTypes.h"

#include <functional>
#include <map>

class CCmdTarget {
public:
    enum class Dispatch { Execute, Query };

    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget() = default;

    // Runs (Execute) or only looks for (Query) a handler along this target's route; true when
    // one was found.
    virtual bool OnCmdMsg(UINT commandId, Dispatch dispatch);

protected:
    // Declares this object's handler for a command, as one line of its message map.
    void OnCommand(UINT commandId, std::function<void()> handler);
    // Whether this object itself (not its route) has a handler, and runs it when asked to.
    bool handleOwnCommand(UINT commandId, Dispatch dispatch);

private:
    std::map<UINT, std::function<void()>> m_handlers;
};
