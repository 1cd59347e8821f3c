/*
 * Builds a file under a temporary name beside its target and renames it into place on commit().
 * The constructor creates the temporary and publishes its path in a process-wide slot table, which
 * a signal handler reads to unlink files left open. The destructor removes whatever was not
 * committed and gives the slot back, so a throw from write() or commit() needs no cleanup by the
 * caller.
 */
#include "AtomicFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// The temporary files now open, for the signal handler: each slot holds a path of its own
// (allocated before it is published), which the handler only reads and unlinks.
constexpr std::size_t kSlots = 16;
// Atomic because the handler can interrupt at any point and must not wait for a lock.
std::array<std::atomic<char*>, kSlots> openTemporaries{};

constexpr std::array<int, 3> kCleanedUpOn = {SIGTERM, SIGINT, SIGHUP};
std::array<struct sigaction, kCleanedUpOn.size()> earlierActions{};

void removeTemporariesAndGoOn(int signalNumber)
{
    for (std::atomic<char*>& slot : openTemporaries) {
        if (const char* path = slot.load())
            ::unlink(path);
    }
    for (std::size_t i = 0; i < kCleanedUpOn.size(); ++i) {
        if (kCleanedUpOn[i] != signalNumber)
            continue;
        const struct sigaction& earlier = earlierActions[i];
        // An earlier plain handler decides what happens next. SIG_IGN cannot turn up here, as
        // ignored signals never get this handler.
        if (!(earlier.sa_flags & SA_SIGINFO) && earlier.sa_handler != SIG_DFL) {
            earlier.sa_handler(signalNumber);
            return;
        }
    }
    // The signal's own end, as if nothing had caught it.
    std::signal(signalNumber, SIG_DFL);
    // The signal is blocked while its handler runs, so the raised one takes effect when this
    // function returns.
    std::raise(signalNumber);
}

void installHandlersOnce()
{
    static std::once_flag installed;
    // A second installation would record this handler as the earlier one, and it would then call
    // itself without end.
    std::call_once(installed, [] {
        for (std::size_t i = 0; i < kCleanedUpOn.size(); ++i) {
            // A signal the process ignores (SIGHUP under nohup) stays ignored: it ends nothing.
            if (sigaction(kCleanedUpOn[i], nullptr, &earlierActions[i]) != 0 ||
                earlierActions[i].sa_handler == SIG_IGN)
                continue;
            struct sigaction action {};
            action.sa_handler = removeTemporariesAndGoOn;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(kCleanedUpOn[i], &action, nullptr);
        }
    });
}

int publish(const std::string& path)
{
    char* copy = strdup(path.c_str());
    if (copy == nullptr)
        return -1;
    for (std::size_t i = 0; i < kSlots; ++i) {
        char* expected = nullptr;
        // The exchange succeeds only on an empty slot, so two threads cannot claim the same one.
        if (openTemporaries[i].compare_exchange_strong(expected, copy))
            return static_cast<int>(i);
    }
    std::free(copy); // more files at once than slots: this one is not cleaned up on a signal
    return -1;
}

void withdraw(int slot)
{
    // The slot is emptied before the path is freed, so a handler that starts afterwards finds
    // null.
    if (slot >= 0)
        std::free(openTemporaries[static_cast<std::size_t>(slot)].exchange(nullptr));
}

std::string randomSuffix()
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    // sizeof counts the terminator: 62 letters make 63, and the last valid index is 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(6, 'x');
    for (char& letter : suffix)
        letter = kLetters[pick(generator)];
    return suffix;
}

[[noreturn]] void fail(const std::string& what, int error)
{
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

AtomicFile::AtomicFile(std::string target) : m_target(std::move(target))
{
    installHandlersOnce();
    struct stat existing {};
    const bool replaces = ::stat(m_target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_temporary = m_target + ".partial-" + randomSuffix();
        // O_EXCL makes an existing name fail with EEXIST instead of being overwritten; only that
        // error is retried, with a new suffix.
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            fail("creating a temporary file", errno);
    }
    if (m_fd < 0)
        fail("creating a temporary file", EEXIST);
    m_slot = publish(m_temporary);
    // The umask cut the mode given to open(): under 022 the file has 0644, and replacing a 0664
    // file needs this to restore 0664.
    if (replaces && ::fchmod(m_fd, existing.st_mode & 07777) != 0) {
        // Saved first, since close and unlink may change errno. The cleanup is done by hand
        // because a constructor that throws gets no destructor call.
        const int error = errno;
        ::close(std::exchange(m_fd, -1));
        ::unlink(m_temporary.c_str());
        withdraw(std::exchange(m_slot, -1));
        fail("setting the file mode", error);
    }
}

AtomicFile::~AtomicFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed)
        ::unlink(m_temporary.c_str());
    // Withdrawn last, so that a signal before the unlink still finds the path.
    withdraw(m_slot);
}

void AtomicFile::write(const void* bytes, std::size_t count)
{
    const auto* from = static_cast<const unsigned char*>(bytes);
    std::size_t written = 0;
    while (written < count) {
        const ssize_t n = ::write(m_fd, from + written, count - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of zero sets no errno and could repeat forever, so it is reported as EIO.
        if (n <= 0)
            fail("writing", n == 0 ? EIO : errno);
        written += static_cast<std::size_t>(n);
    }
}

void AtomicFile::commit()
{
    // The descriptor is cleared even if close fails, so the destructor does not close it twice.
    // Closing comes before the rename because some write errors only show up here, and the target
    // must then stay untouched.
    if (::close(std::exchange(m_fd, -1)) != 0)
        fail("closing", errno);
    if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        fail("replacing the file", errno);
    m_committed = true;
}
