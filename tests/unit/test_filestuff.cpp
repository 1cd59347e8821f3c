// The grabber's path and text routines, in the Windows forms with '\' and the Linux forms with '/'.

#include "filestuff.h"
#include "forms/RuntimeError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(FileStuffPaths, SplitsIntoFolderAndName)
{
    const struct {
        const char* path;
        char separator;
        const char* fileName;
        const char* directory;
    } cases[] = {
        {R"(C:\dir\sub\clip.bmp)", '\\', "clip.bmp", R"(C:\dir\sub\)"},
        {R"(C:\clip.bmp)", '\\', "clip.bmp", R"(C:\)"},
        {R"(\\srv\share\dir\clip.bmp)", '\\', "clip.bmp", R"(\\srv\share\dir\)"},
        {R"(\\srv\clip.bmp)", '\\', "clip.bmp", R"(\\srv\)"},
        {R"(C:\dir\)", '\\', "dir", R"(C:\)"},
        {R"(C:\a\\b\clip.bmp)", '\\', "a", R"(C:\)"},
        {R"(C:\)", '\\', "", "C:"},
        // The Windows forms have no root without a drive: the leading separator ends the path.
        {R"(\dir\clip.bmp)", '\\', "", ""},
        // A relative path gets a separator in front of its folder.
        {R"(dir\clip.bmp)", '\\', "clip.bmp", R"(\dir\)"},
        {"", '\\', "", ""},
        // The same examples in their Linux forms.
        {"/dir/sub/clip.bmp", '/', "clip.bmp", "/dir/sub/"},
        {"/clip.bmp", '/', "clip.bmp", "/"},
        {"//srv/share/dir/clip.bmp", '/', "clip.bmp", "//srv/share/dir/"},
        {"/dir/", '/', "dir", "/"},
        {"/a//b/clip.bmp", '/', "a", "/"},
        {"/home/u/shot.bmp", '/', "shot.bmp", "/home/u/"},
        {"/shot.bmp", '/', "shot.bmp", "/"},
        {"/a//b/c.bmp", '/', "a", "/"},
        {"/home/u/", '/', "u", "/home/"},
        {"//srv/share/clip.bmp", '/', "clip.bmp", "//srv/share/"},
        {"/", '/', "", ""},
        // A backslash is an ordinary character of a Linux name.
        {R"(/home/u/a\b.bmp)", '/', R"(a\b.bmp)", "/home/u/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNameOf(c.path, c.separator), c.fileName) << c.path;
        EXPECT_EQ(DirectoryOf(c.path, c.separator), c.directory) << c.path;
    }
}

TEST(FileStuffPaths, UseTheLinuxSeparatorByDefault)
{
    EXPECT_EQ(FileNameOf("/home/u/shot.bmp"), "shot.bmp");
    EXPECT_EQ(DirectoryOf("/home/u/shot.bmp"), "/home/u/");
    EXPECT_EQ(FileNameOf(R"(C:\dir\clip.bmp)"), R"(dir\clip.bmp)");
}

// One scan: each step calls NextToken(text, delimiters) and expects the piece.
struct ScanStep {
    std::string text;
    std::string delimiters;
    std::string piece;
};

void runScan(const std::vector<ScanStep>& steps)
{
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(NextToken(steps[i].text, steps[i].delimiters), steps[i].piece)
            << "step " << i << " of a scan starting with \"" << steps.front().text << '"';
    }
}

TEST(NextToken, HandsOutPiecesOneCallAtATime)
{
    const std::vector<std::vector<ScanStep>> scans = {
        {{R"(a\b\c)", R"(\)", "a"}, {"", R"(\)", "b"}, {"", R"(\)", "c"}, {"", R"(\)", ""}, {"", R"(\)", ""}},
        {{R"(\a)", R"(\)", ""}, {"", R"(\)", "a"}, {"", R"(\)", ""}},
        {{"a/b/c", "/", "a"}, {"", "/", "b"}, {"", "/", "c"}, {"", "/", ""}},
        {{"/a", "/", ""}, {"", "/", "a"}, {"", "/", ""}},
        {{R"(a\\b)", R"(\)", "a"}, {"", R"(\)", ""}, {"", R"(\)", "b"}},
        // The first delimiter of the set that occurs anywhere decides, not the earliest occurrence.
        {{"a,b;c", ";,", "a,b"}, {"", ";,", "c"}},
        {{"a,b;c", ",;", "a"}, {"", ",;", "b"}, {"", ",;", "c"}},
        {{"x;y,z", ",;", "x;y"}, {"", ",;", "z"}},
        // Delimiters that do not occur are skipped over.
        {{"a;b", "|/;", "a"}, {"", "|/;", "b"}},
        // An empty delimiter set returns the rest and leaves it for the next call.
        {{"abc", "", "abc"}, {"", "", "abc"}, {"", "b", "a"}, {"", "", "c"}},
        // A non-empty text starts a new scan in the middle of another.
        {{"a b c", " ", "a"}, {"x y", " ", "x"}, {"", " ", "y"}, {"", " ", ""}},
        // The delimiters may change from call to call.
        {{"a-b+c", "-", "a"}, {"", "+", "b"}, {"", "+", "c"}},
    };
    for (const auto& scan : scans)
        runScan(scan);
}

TEST(NextToken, StopsAtPositionsBeyondSixteenBits)
{
    const std::string lastFitting = std::string(32766, 'a') + R"(\b)";
    EXPECT_EQ(NextToken(lastFitting, R"(\)"), std::string(32766, 'a'));
    EXPECT_EQ(NextToken("", R"(\)"), "b");

    try {
        NextToken(std::string(32767, 'a') + R"(\b)", R"(\)");
        FAIL() << "no RuntimeError was thrown";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.category(), RuntimeError::Category::Overflow);
    }

    // Without a delimiter no position is kept, so any length passes.
    EXPECT_EQ(NextToken(std::string(40000, 'a'), R"(\)"), std::string(40000, 'a'));

    EXPECT_EQ(NextToken("a.b", std::string(32766, 'x') + "."), "a");
    try {
        NextToken("a.b", std::string(32767, 'x') + ".");
        FAIL() << "no RuntimeError was thrown";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.category(), RuntimeError::Category::Overflow);
    }
}

TEST(TrimAtNul, EndsTheTextAtItsFirstNul)
{
    EXPECT_EQ(TrimAtNul("abc\0def"s), "abc");
    EXPECT_EQ(TrimAtNul("abc\0\0\0"s), "abc");
    EXPECT_EQ(TrimAtNul("abc"), "abc");
    EXPECT_EQ(TrimAtNul("\0abc"s), "");
    EXPECT_EQ(TrimAtNul(""), "");
}

TEST(FileStuffExtensions, LookAtTheLastThreeCharacters)
{
    const struct {
        std::string name;
        std::string extension;
        std::string stripped;
    } cases[] = {
        {"clip.bmp", "bmp", "clip"},
        {"clip.jp", "jp", "clip"},
        {"a.b", "b", "a"},
        {"clip.", "", "clip."},
        {"clip", "", "clip"},
        {"clip.jpeg", "", "clip.jpeg"},
        {"my.clip", "", "my.clip"},
        {"x.y.z", "z", "x.y"},
        {"a..b", ".b", "a"},
        {".bmp", "bmp", ""},
        {"", "", ""},
        {"/home/u/shot.bmp", "bmp", "/home/u/shot"},
        {R"(C:\dir\clip.bmp)", "bmp", R"(C:\dir\clip)"},
        // The extension is read up to the NUL, but the cut counts from the end of the whole buffer.
        {"clip.bmp\0\0\0\0"s, "bmp", "clip.bmp"},
        {"clip\0.bmp"s, "", "clip\0.bmp"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtensionOf(c.name), c.extension) << c.name;
        EXPECT_EQ(StripExtension(c.name), c.stripped) << c.name;
    }
}

} // namespace
