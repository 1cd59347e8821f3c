/*
 * Runs Xvfb as a child process and learns its display number through a pipe. The constructor
 * forks, the child replaces itself with the server, and the parent waits for the number, which
 * arrives only once connections are accepted. A failure on the way ends the child and throws.
 */
#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

constexpr int kStartTimeoutMs = 20000;

[[noreturn]] void execServer(const XvfbOptions& options, int displayFd)
{
    // A test that dies must not leave its server behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int quiet = open("/dev/null", O_RDWR);
    dup2(quiet, STDIN_FILENO);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    // The pipe was made close-on-exec; without clearing that here, the server could not write its
    // number.
    fcntl(displayFd, F_SETFD, 0);
    const std::string fd = std::to_string(displayFd);
    const std::string screen = std::to_string(options.widthPixels) + "x" +
                               std::to_string(options.heightPixels) + "x" + std::to_string(options.depthBits);
    // -noreset: otherwise the server resets when its last client leaves, and a test that
    // connects in that moment is refused.
    std::vector<const char*> argv{"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
                                  "-noreset", "-screen", "0", screen.c_str()};
    if (!options.sharedMemory) {
        argv.push_back("-extension");
        argv.push_back("MIT-SHM");
    }
    argv.push_back(nullptr);
    execvp(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
}

// Xvfb writes its display number, ended by a newline, once it accepts connections.
std::string readDisplayNumber(int readFd)
{
    std::string text;
    while (text.empty() || text.back() != '\n') {
        pollfd ready{readFd, POLLIN, 0};
        // The limit applies to each wait, not to the whole start.
        if (poll(&ready, 1, kStartTimeoutMs) <= 0)
            return {};
        char chunk[16];
        const ssize_t count = read(readFd, chunk, sizeof chunk);
        if (count <= 0)
            return {};
        text.append(chunk, static_cast<std::size_t>(count));
    }
    text.pop_back();
    return text;
}

} // namespace

XvfbServer::XvfbServer(const XvfbOptions& options)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe for Xvfb");
    m_pid = fork();
    if (m_pid == 0)
        execServer(options, fds[1]);
    // With the parent's write end closed, a child that dies closes the last one, so the read ends
    // at once instead of waiting for the timeout.
    close(fds[1]);
    const std::string number = m_pid > 0 ? readDisplayNumber(fds[0]) : std::string();
    close(fds[0]);
    if (number.empty()) {
        // The destructor does not run when a constructor throws, so the child is ended and reaped
        // here.
        stop();
        throw std::runtime_error("Xvfb did not start");
    }
    m_displayName = ":" + number;
}

XvfbServer::~XvfbServer()
{
    stop();
}

void XvfbServer::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        // Makes a second stop, such as the destructor's, do nothing.
        m_pid = -1;
    }
}

} // namespace testsupport
