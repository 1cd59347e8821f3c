// File paths kept as bytes: made absolute and clean without decoding, and found again from the
// text Qt shows of them, with the Open dialog that relies on that.

#include "Process.h"
#include "docview/OpenFileDialog.h"
#include "docview/PathBytes.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

QByteArray bytesOf(const std::filesystem::path& path)
{
    return QByteArray::fromStdString(path.native());
}

bool isAscii(const QByteArray& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Makes the file and the folders above it; the name is bytes relative to the folder.
void makeFile(const std::filesystem::path& folder, const std::string& name)
{
    const std::filesystem::path path = folder / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "a file\n";
    ASSERT_TRUE(std::filesystem::exists(path)) << name;
}

TEST(AbsolutePathBytes, CleansAsQtDoesAndKeepsEveryByte)
{
    const QByteArray current = bytesOf(std::filesystem::current_path());
    const struct {
        QByteArray path;
        QByteArray expected;
    } cases[] = {
        {"/home/u/run.mov", "/home/u/run.mov"},
        {"/home//u/./movies/../run.mov", "/home/u/run.mov"},
        {"/home/u/movies/", "/home/u/movies/"},
        {"/", "/"},
        {"/..", "/.."},
        {"/../a/..", "/.."},
        {"run.mov", current + "/run.mov"},
        {"./m/../run.mov", current + "/run.mov"},
        {"/caf\xE9/../\xC9t\xE9/caf\xE9.mov", "/\xC9t\xE9/caf\xE9.mov"},
        {"caf\xE9.mov", current + "/caf\xE9.mov"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(absolutePathBytes(c.path), c.expected);
        // Where decoding loses nothing, Qt's own answer is the same.
        if (isAscii(c.path) && isAscii(current)) {
            EXPECT_EQ(absolutePathBytes(c.path),
                      QFile::encodeName(QFileInfo(QString::fromUtf8(c.path)).absoluteFilePath()));
        }
    }
}

TEST(ShownPath, ReplacesEachByteThatIsNoUtf8)
{
    EXPECT_EQ(shownPath("/m/run.mov"), QStringLiteral("/m/run.mov"));
    EXPECT_EQ(shownPath("/m/caf\xC3\xA9.mov"), QStringLiteral("/m/caf\u00E9.mov"));
    EXPECT_EQ(shownPath("/m/caf\xE9.mov"), QStringLiteral("/m/caf\uFFFD.mov"));
}

class FindingPathBytes : public ::testing::Test {
protected:
    testsupport::TempDir m_scratch;
};

// Each name in a folder of its own, found from the text Qt shows of its full path.
TEST_F(FindingPathBytes, EveryNameIsFoundFromItsShownText)
{
    const std::string names[] = {
        "run.mov",                                  // plain ASCII
        "caf\xC3\xA9.mov",                          // UTF-8
        "caf\xE9.mov",                              // Latin-1
        "\xC3(x.mov",                               // a UTF-8 lead byte without its continuation
        "\xEF\xBF\xBD.mov",                         // U+FFFD itself, in UTF-8
        "\xC9t\xE9/caf\xE9.mov",                    // in a Latin-1 folder
        "\xC9t\xE9/\xE0 voir/vieux caf\xE9.mov",    // two Latin-1 folders deep
        "d\xC3\xA9j\xC3\xA0/\xE0 voir/caf\xE9.mov", // a UTF-8 folder, then Latin-1 ones
        "\xC9t\xE9/../caf\xE9.mov",                 // through a Latin-1 folder and back
    };
    int index = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::filesystem::path folder = m_scratch.path() / ("case" + std::to_string(index++));
        makeFile(folder, name);
        const QByteArray path = bytesOf(folder / name);
        const PathBytesLookup found = findPathBytes(QFile::decodeName(path));
        EXPECT_EQ(found.result, PathBytesLookup::Result::Found);
        EXPECT_EQ(found.path, path);
    }
}

TEST_F(FindingPathBytes, NamesThatShowAlikeAreAmbiguous)
{
    const struct {
        std::string first, second;
    } cases[] = {
        {"caf\xE9.mov", "caf\xE8.mov"},
        {"\xEF\xBF\xBD.mov", "\xFF.mov"},
        {"\xC9t\xE9/run.mov", "\xC8t\xE9/run.mov"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::filesystem::path folder = m_scratch.path() / ("case" + std::to_string(index++));
        makeFile(folder, c.first);
        makeFile(folder, c.second);
        const PathBytesLookup found = findPathBytes(QFile::decodeName(bytesOf(folder / c.first)));
        EXPECT_EQ(found.result, PathBytesLookup::Result::Ambiguous);
        EXPECT_TRUE(found.path == bytesOf(folder / c.first) || found.path == bytesOf(folder / c.second))
            << found.path.toStdString();
    }
}

TEST_F(FindingPathBytes, AMissingNameIsEncodedAsItStands)
{
    const QByteArray scratch = bytesOf(m_scratch.path());
    const PathBytesLookup found =
        findPathBytes(QFile::decodeName(scratch) + QStringLiteral("/gone/caf\u00E9.mov"));
    EXPECT_EQ(found.result, PathBytesLookup::Result::Found);
    EXPECT_EQ(found.path, scratch + "/gone/caf\xC3\xA9.mov");
}

// The dialog accepted with the file chosen by its shown name, as typing it in the file-name field
// chooses it (Qt's list leaves a name that is not UTF-8 out).
TEST_F(FindingPathBytes, TheOpenDialogTakesANameThatIsNoUtf8)
{
    const struct {
        std::string name;
        PathBytesLookup::Result result;
    } cases[] = {
        {"run.mov", PathBytesLookup::Result::Found},
        {"caf\xE9.mov", PathBytesLookup::Result::Found},
        {"\xC8t\xE9.mov", PathBytesLookup::Result::Ambiguous},
    };
    makeFile(m_scratch.path(), "\xC9t\xE9.mov");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeFile(m_scratch.path(), c.name);
        const QByteArray path = bytesOf(m_scratch.path() / c.name);
        OpenFileDialog dialog(nullptr);
        dialog.setDirectory(QFile::decodeName(bytesOf(m_scratch.path())));
        dialog.selectFile(QFile::decodeName(path));
        // Qt's own check warns of a missing file in a modal box, whose event loop runs this: the
        // box is closed and counted, so that the case fails instead of waiting.
        bool warned = false;
        const QObject caseContext;
        QTimer::singleShot(0, &caseContext, [&warned] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                warned = true;
                box->close();
            }
        });
        dialog.accept();
        EXPECT_FALSE(warned);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.chosenPath().result, c.result);
        if (c.result == PathBytesLookup::Result::Found) {
            EXPECT_EQ(dialog.chosenPath().path, path);
        }
    }
}

} // namespace
