#pragma once
// A private X server (Xvfb) for a test, on a display number of its own, gone when the object is.

#include <sys/types.h>

#include <string>

namespace testsupport {

struct XvfbOptions {
    int widthPixels = 640;
    int heightPixels = 480;
    int depthBits = 24;
    bool sharedMemory = true; // false starts it with -extension MIT-SHM
};

class XvfbServer {
public:
    // Starts the server and returns once it accepts connections; throws std::runtime_error when
    // it cannot be started.
    explicit XvfbServer(const XvfbOptions& options = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& displayName() const { return m_displayName; }
    // Ends the server now; its clients' connections break, as when a session closes.
    void stop();

private:
    pid_t m_pid = -1;
    std::string m_displayName;
};

} // namespace testsupport
