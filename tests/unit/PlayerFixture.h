#pragma once
// A movie object bound to a view inside a main window, registered as the shell registers them.

#include "MoviePlayer.h"
#include "docview/WindowRegistry.h"
#include "window/MessageWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace playertest {

inline const std::string kAppName = "Zelbo MOV Player";

inline void setText(char* buffer, std::size_t bufferBytes, const std::string& text)
{
    ASSERT_LT(text.size(), bufferBytes);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

// A main window with a view inside, registered as the shell registers them, and a movie object
// bound to the view.
class BoundPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_frame = std::make_unique<QWidget>();
        m_frameHandle = WindowRegistry::add(m_frame.get(), WS_OVERLAPPEDWINDOW, 0);
        m_view = new MessageWindow(m_frame.get());
        WindowRegistry::add(m_view, WS_CHILD | WS_VISIBLE, WS_EX_CLIENTEDGE);
        m_view->setClientEdge(kClientEdgePixels);
        setText(m_player.m_szAppName, sizeof m_player.m_szAppName, kAppName);
        m_player.AttachWindow(m_view->handle());
    }

    void TearDown() override
    {
        m_player.DetachWindow();
        WindowRegistry::remove(m_view);
        WindowRegistry::remove(m_frame.get());
    }

    std::string title() const
    {
        char text[512];
        GetWindowText(m_frameHandle, text, sizeof text);
        return text;
    }

    void setTitle(const std::string& text) { SetWindowText(m_frameHandle, text.c_str()); }

    std::unique_ptr<QWidget> m_frame;
    HWND m_frameHandle = nullptr;
    MessageWindow* m_view = nullptr;
    CMoviePlayer m_player;
};

} // namespace playertest
