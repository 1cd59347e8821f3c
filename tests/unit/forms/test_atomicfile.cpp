// Files that replace others only once whole: what is left after a commit, a failure and a
// terminating signal.

#include "files/AtomicFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each case works in a folder of its own, and names() lists everything in it, so a temporary file
// left behind shows up as an extra entry beside the target.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        m_dir = fs::temp_directory_path() / ("atomicfile-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(m_dir))
            found.push_back(entry.path().filename().string());
        // A directory iterator gives entries in no defined order, so they are sorted before being
        // compared with a list.
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path m_dir;
};

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(AtomicFileTest, TheTemporaryFileIsNamedAfterTheTargetAndGoesUnlessCommitted)
{
    const fs::path target = m_dir / "shot0007.bmp";
    std::ofstream(target) << "the good file";
    {
        // This object reaches the end of its block without commit(), so its destructor has to
        // remove the temporary file and leave the target alone.
        AtomicFile file(target.string());
        EXPECT_EQ(fs::path(file.temporaryPath()).parent_path(), m_dir);
        // rfind with position 0 can match only at the very start, so a result of 0 means the name
        // begins with this prefix.
        EXPECT_EQ(fs::path(file.temporaryPath()).filename().string().rfind("shot0007.bmp.partial-", 0), 0u);
        file.write("half", 4);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"shot0007.bmp"});
    EXPECT_EQ(contents(target), "the good file");

    // This object is still alive when the folder is checked, so commit() itself must have put the
    // file in place, not the destructor.
    AtomicFile file(target.string());
    file.write("the new file", 12);
    file.commit();
    EXPECT_EQ(names(), std::vector<std::string>{"shot0007.bmp"});
    EXPECT_EQ(contents(target), "the new file");
}

TEST_F(AtomicFileTest, ATerminatingSignalInTheMiddleOfAWriteLeavesNoTemporaryFile)
{
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        // The child leaves through _exit or the signal, never through TearDown, which would remove
        // the folder the parent is still checking.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            AtomicFile file((m_dir / "frame.bmp").string());
            file.write("part of a frame", 15);
            // The byte tells the parent that the temporary file exists; without it the signal
            // could arrive before there was anything to clean up.
            const char note = 'w';
            if (::write(ready[1], &note, 1) != 1)
                ::_exit(2);
            ::pause();
            ::_exit(3);
        }
        ::close(ready[1]);
        char note = 0;
        // The parent has closed its own write end, so a child that dies early makes this read
        // return 0 instead of blocking for ever.
        ASSERT_EQ(::read(ready[0], &note, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(names().size(), 1u) << "the temporary file while it is written";
        ::kill(child, signalNumber);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Removing the file and then exiting normally would not pass: the parent must see the
        // child killed by the very signal it sent.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "the signal takes its course";
        EXPECT_TRUE(names().empty());
    }
}

} // namespace
