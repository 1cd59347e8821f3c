#pragma once
// Running the project's command-line tools from tests, and a scratch folder that cleans up after
// itself.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct CommandResult {
    int exitCode = -1; // -1 when the program could not be started or died from a signal
    std::string out;
    std::string err;
};

// Runs the program with the arguments (no shell involved) and collects what it printed.
CommandResult runCommand(const std::vector<std::string>& argv);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

} // namespace testsupport
