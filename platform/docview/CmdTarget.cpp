#include "CmdTarget.h"

bool CCmdTarget::OnCmdMsg(UINT commandId, Dispatch dispatch)
{
    return handleOwnCommand(commandId, dispatch);
}

void CCmdTarget::OnCommand(UINT commandId, std::function<void()> handler)
{
    m_handlers[commandId] = std::move(handler);
}

bool CCmdTarget::handleOwnCommand(UINT commandId, Dispatch dispatch)
{
    const auto found = m_handlers.find(commandId);
    if (found == m_handlers.end())
        return false;
    if (dispatch == Dispatch::Execute) {
        // The handler may replace the map's entries (a new document declares its own); run a copy.
        const std::function<void()> handler = found->second;
        handler();
    }
    return true;
}
