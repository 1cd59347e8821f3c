// Free disk space, asked of real filesystems and checked against df.

#include "MKadrel.h"
#include "windowing/DiskFree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// What `df -B1 --output=avail` reports for the path, or -1 when it reports nothing.
std::int64_t dfAvailableBytes(const std::string& path)
{
    // The single quotes keep a path with spaces as one argument. What df complains of goes to
    // /dev/null, so a failing call leaves nothing on the pipe to be read as a figure.
    const std::string command = "df -B1 --output=avail '" + path + "' 2>/dev/null";
    // With pclose as the deleter, each return below closes the pipe and waits for the child; a
    // null pipe is never passed to it.
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return -1;
    char header[128];
    long long bytes = -1;
    // The output is a heading and then the figure. Fewer than two conversions means df gave no
    // figure; 127 leaves room for the terminating zero.
    if (std::fscanf(pipe.get(), "%127s %lld", header, &bytes) != 2)
        return -1;
    return bytes;
}

// Other processes write to the same disk between the two questions.
void expectCloseToDf(std::int64_t bytes, const std::string& path)
{
    const std::int64_t reference = dfAvailableBytes(path);
    ASSERT_GE(reference, 0) << "df gave no figure for " << path;
    // One percent of the figure, but at least 64 MiB: with 100 GiB free the two may differ by 1
    // GiB, with 1 GiB free by 64 MiB.
    const std::int64_t allowed = std::max<std::int64_t>(reference / 100, std::int64_t{64} << 20);
    EXPECT_LE(std::llabs(bytes - reference), allowed) << path << ": " << bytes << " vs df " << reference;
}

class DiskFree : public ::testing::Test {
protected:
    // GrabberState outlives each test, so the figure is cleared on both sides and none reaches the
    // next test.
    void SetUp() override { GrabberState.DiskFreeBytes = 0; }
    void TearDown() override { GrabberState.DiskFreeBytes = 0; }

    const std::string m_tempDir = std::filesystem::temp_directory_path().string();
    // Built from m_tempDir, which must stay declared before it, as members are initialised in
    // order of declaration.
    const std::string m_missingDir = m_tempDir + "/pellox-no-such-folder/below";
};

TEST_F(DiskFree, AvailableBytesMatchesDf)
{
    for (const std::string& path : {m_tempDir, std::string("/")}) {
        const std::optional<std::int64_t> bytes = availableBytes(path);
        ASSERT_TRUE(bytes.has_value()) << path;
        expectCloseToDf(*bytes, path);
    }
    EXPECT_FALSE(availableBytes(m_missingDir).has_value());
}

TEST_F(DiskFree, FreeBytesOnDriveStoresTheFigure)
{
    const std::int64_t bytes = FreeBytesOnDrive("  " + m_tempDir + " ");
    EXPECT_GT(bytes, 0);
    EXPECT_EQ(GrabberState.DiskFreeBytes, bytes);
    expectCloseToDf(bytes, m_tempDir);
}

TEST_F(DiskFree, MissingFolderGivesZeroAndClearsTheFigure)
{
    // A figure that is not zero beforehand shows that the zero afterwards was written by the call.
    GrabberState.DiskFreeBytes = 12345;
    EXPECT_EQ(FreeBytesOnDrive(m_missingDir), 0);
    EXPECT_EQ(GrabberState.DiskFreeBytes, 0);

    GrabberState.DiskFreeBytes = 12345;
    EXPECT_FALSE(QueryDiskFree(m_missingDir));
    EXPECT_EQ(GrabberState.DiskFreeBytes, 0);
    EXPECT_TRUE(QueryDiskFree(m_tempDir));
    EXPECT_GT(GrabberState.DiskFreeBytes, 0);
}

TEST_F(DiskFree, EmptyTextGivesZeroWithoutAsking)
{
    // Unlike a missing folder, text that is empty or all blanks leaves the stored figure as it
    // was.
    for (const char* text : {"", "   "}) {
        GrabberState.DiskFreeBytes = 777;
        EXPECT_EQ(FreeBytesOnDrive(text), 0) << '"' << text << '"';
        EXPECT_EQ(GrabberState.DiskFreeBytes, 777) << '"' << text << '"';
    }
}

} // namespace
