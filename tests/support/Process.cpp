/*
 * Runs a program to its end with its output sent to files in a scratch folder, then returns those
 * files' contents with the exit code. TempDir makes the folder and removes it again when
 * runCommand leaves.
 */
#include "Process.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

// Binary mode keeps the bytes as they are; a file that cannot be opened reads as an empty string.
std::string readWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

CommandResult runCommand(const std::vector<std::string>& argv)
{
    // Output goes to files rather than pipes, so a chatty program can never block on a full pipe.
    const TempDir scratch;
    const std::string outPath = scratch.file("out");
    const std::string errPath = scratch.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);

    std::vector<char*> args;
    // These pointers borrow from argv, which outlives the spawn. argv needs at least the program's
    // name, as args[0] is what gets started.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    CommandResult result;
    pid_t pid = 0;
    // Looks in PATH when the name has no slash, and returns the error number instead of setting
    // errno.
    const int spawnError = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        result.err = "cannot start " + argv[0];
        return result;
    }
    int status = 0;
    // A signal arriving in the test process can interrupt the wait, so it is retried.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal leaves exitCode at -1, but the output written until then is still
    // collected.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.out = readWholeFile(outPath);
    result.err = readWholeFile(errPath);
    return result;
}

TempDir::TempDir()
{
    // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
    // holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The overload taking an error code does not throw on a failed removal, which in a destructor
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace testsupport
