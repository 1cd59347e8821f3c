#pragma once
// A new file that takes the place of another only once it is whole.
//
// The bytes go to a temporary file beside the target, named after it so that a person who finds
// one knows what it was ("shot0007.bmp.partial-k3J9xQ"); commit() closes it and renames it over
// the target, and a file that is not committed is removed when the object goes. A SIGTERM, SIGINT
// or SIGHUP that arrives meanwhile removes every temporary file still open before the signal
// takes its course; after SIGKILL one may stay.
//
// The file gets the mode of the file it replaces, or what the process's umask leaves of
// rw-rw-rw- for a new one, as a plainly created file would; the umask is not touched.

#include <string>

class AtomicFile {
public:
    // Creates the temporary file; throws std::system_error when it cannot.
    explicit AtomicFile(std::string target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    int fd() const { return m_fd; }
    const std::string& target() const { return m_target; }
    const std::string& temporaryPath() const { return m_temporary; }

    // Writes all the bytes, going on after interruptions; throws std::system_error on failure.
    void write(const void* bytes, std::size_t count);
    // Closes the temporary file and renames it over the target; throws std::system_error when
    // either fails, and the target is then as it was.
    void commit();

private:
    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    int m_slot = -1;
    bool m_committed = false;
};
