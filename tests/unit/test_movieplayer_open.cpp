// The movie object opening and closing files in a bound view: movies made for each test, a file
// that is no movie, and the paths it refuses before touching anything.

#include "PlayerFixture.h"
#include "Process.h"

#include <filesystem>
#include <fstream>

namespace {

using playertest::BoundPlayer;
using playertest::kAppName;
using playertest::setText;

// Makes movies at chosen paths and sizes, and compares what the player and its view hold after
// opening, failing to open and closing.
class OpeningPlayer : public BoundPlayer {
protected:
    // A 320 x 240 movie at the given path, made by the sample-movie maker.
    static void makeMovie(const std::filesystem::path& path, const std::string& size = "320x240")
    {
        // The path may lie in a folder that does not exist yet, as those from pathOfLength do.
        std::filesystem::create_directories(path.parent_path());
        const auto made = testsupport::runCommand({MKMOVIE_PATH, "--out", path.string(), "--size", size,
                                                   "--fps", "10", "--seconds", "1", "--codec", "h264"});
        // Ends only this helper, not the calling test, which then stops at its own check of
        // OpenFile.
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    // A path of exactly `length` bytes ending in "/run.mov" inside the scratch folder.
    std::filesystem::path pathOfLength(std::size_t length) const
    {
        const std::string base = m_scratch.path().string() + "/";
        const std::string tail = "/run.mov";
        // The subtraction below is unsigned and would wrap round for a shorter length. With a base
        // of 20 bytes and a length of 200, the folder name gets 200 - 20 - 8 = 172 letters.
        EXPECT_GT(length, base.size() + tail.size());
        return base + std::string(length - base.size() - tail.size(), 'd') + tail;
    }

    // Right and bottom serve as width and height, which holds as long as the controller's bounds
    // start at 0, 0.
    QSize controllerSize() const
    {
        Rect bounds;
        MCGetControllerBoundsRect(m_player.m_controller, &bounds);
        return QSize(bounds.right, bounds.bottom);
    }

    testsupport::TempDir m_scratch;
};

TEST_F(OpeningPlayer, AMovieAtA200BytePathOpensAndTheViewTakesTheControllersSize)
{
    const std::filesystem::path path = pathOfLength(200);
    makeMovie(path);
    ASSERT_EQ(m_player.OpenFile(path.c_str()), 1);
    // Compared in full, so a path cut short on its way into the player's buffer would show.
    EXPECT_EQ(std::string(m_player.m_szPath), path.string());
    EXPECT_EQ(m_player.m_bLoaded, 1);
    ASSERT_NE(m_player.GetMovie(), nullptr);
    ASSERT_NE(m_player.m_controller, nullptr);
    EXPECT_EQ(title(), kAppName + " - run.mov");
    EXPECT_EQ(m_player.m_movieBox.left, 0);
    EXPECT_EQ(m_player.m_movieBox.top, 0);
    // The movie box covers the picture alone, without the bar that the controller adds below it.
    EXPECT_EQ(m_player.m_movieBox.right, 320);
    EXPECT_EQ(m_player.m_movieBox.bottom, 240);
    // The bar lies under the movie, so the view is as wide as the movie and taller.
    EXPECT_EQ(controllerSize().width(), 320);
    EXPECT_GT(controllerSize().height(), 240);
    EXPECT_EQ(m_view->clientSize(), controllerSize());
}

TEST_F(OpeningPlayer, ASecondMovieReplacesTheFirst)
{
    const std::filesystem::path first = m_scratch.path() / "first.mov";
    const std::filesystem::path second = m_scratch.path() / "second.mov";
    makeMovie(first);
    // A different size from the first, so that a box or view left over from the earlier movie is
    // noticed.
    makeMovie(second, "160x120");
    ASSERT_EQ(m_player.OpenFile(first.c_str()), 1);
    ASSERT_EQ(m_player.OpenFile(second.c_str()), 1);
    EXPECT_EQ(title(), kAppName + " - second.mov");
    EXPECT_EQ(m_player.m_movieBox.right, 160);
    EXPECT_EQ(m_view->clientSize(), controllerSize());
}

TEST_F(OpeningPlayer, AFileThatIsNoMovieLeavesTheEarlierMovieAsItWas)
{
    const std::filesystem::path movie = m_scratch.path() / "run.mov";
    const std::filesystem::path text = m_scratch.path() / "notes.mov";
    makeMovie(movie);
    std::ofstream(text) << "This is a text file, not a movie.\n";
    ASSERT_EQ(m_player.OpenFile(movie.c_str()), 1);
    // Kept to compare identity later: the same movie and controller must survive, not a reopened
    // copy.
    const Movie shown = m_player.GetMovie();
    const MovieController controller = m_player.m_controller;
    const QSize viewSize = m_view->clientSize();
    // A title the player would not set itself, so any rewriting of it during the failed open shows
    // up.
    setTitle("run.mov - Tavrin Zelbo");
    EXPECT_EQ(m_player.OpenFile(text.c_str()), 0);
    // The reason belongs to the open that has just failed, so it is asked for before anything else
    // is opened.
    EXPECT_EQ(DescribeMovieOpenFailure(), "it is a text file, not a movie");
    EXPECT_EQ(m_player.m_bLoaded, 1);
    EXPECT_EQ(m_player.GetMovie(), shown);
    EXPECT_EQ(m_player.m_controller, controller);
    EXPECT_EQ(std::string(m_player.m_szPath), movie.string());
    EXPECT_EQ(m_view->clientSize(), viewSize);
    EXPECT_EQ(title(), "run.mov - Tavrin Zelbo");
}

TEST_F(OpeningPlayer, AMissingFileAtTheLongestPathFailsLikeAnyOther)
{
    // Exactly the longest length allowed, so the failure must come from the missing file and not
    // from the length check.
    const std::filesystem::path path = pathOfLength(CMoviePlayer::kMaxPathLength);
    EXPECT_EQ(m_player.OpenFile(path.c_str()), 0);
    EXPECT_EQ(DescribeMovieOpenFailure(), "it does not exist");
    EXPECT_EQ(m_player.m_szPath[0], '\0');
    EXPECT_EQ(title(), kAppName);
}

TEST_F(OpeningPlayer, EmptyAndOverlongPathsAreRefusedBeforeAnythingChanges)
{
    const std::filesystem::path movie = m_scratch.path() / "run.mov";
    makeMovie(movie);
    ASSERT_EQ(m_player.OpenFile(movie.c_str()), 1);
    const Movie shown = m_player.GetMovie();
    setTitle("run.mov - Tavrin Zelbo");
    // One byte over the limit, the shortest path that must be refused for its length.
    const std::string overlong = pathOfLength(CMoviePlayer::kMaxPathLength + 1).string();
    // The cast gives the list a single element type, const char*, which a bare nullptr would
    // prevent.
    for (const char* path : {static_cast<const char*>(nullptr), "", overlong.c_str()}) {
        SCOPED_TRACE(path ? path : "(none)");
        EXPECT_EQ(m_player.OpenFile(path), 0);
        // A refused path must leave the open movie, its path and the title untouched, unlike a
        // successful open, which replaces them.
        EXPECT_EQ(m_player.GetMovie(), shown);
        EXPECT_EQ(m_player.m_bLoaded, 1);
        EXPECT_EQ(std::string(m_player.m_szPath), movie.string());
        EXPECT_EQ(title(), "run.mov - Tavrin Zelbo");
    }
}

TEST_F(OpeningPlayer, ClosingTheMovieDisposesOfItAndShrinksTheView)
{
    const std::filesystem::path movie = m_scratch.path() / "run.mov";
    makeMovie(movie);
    ASSERT_EQ(m_player.OpenFile(movie.c_str()), 1);
    m_player.CloseMovie();
    EXPECT_EQ(m_player.m_bLoaded, 0);
    EXPECT_EQ(m_player.GetMovie(), nullptr);
    // With no movie there is no bar either, so the height falls to zero while the width is 320.
    EXPECT_EQ(m_view->clientSize(), QSize(320, 0));
    EXPECT_EQ(title(), kAppName);
}

TEST_F(OpeningPlayer, AnUntitledMovieIsEmptyButHasAController)
{
    m_player.NewUntitled();
    EXPECT_EQ(m_player.m_bLoaded, 1);
    ASSERT_NE(m_player.GetMovie(), nullptr);
    EXPECT_NE(m_player.m_controller, nullptr);
    // The path field holds this word in place of a file's path, and the title is built to match.
    EXPECT_STREQ(m_player.m_szPath, "Untitled");
    EXPECT_EQ(title(), kAppName + " - Untitled");
    // There is no picture yet, so the view fits whatever bounds the controller reports for an
    // empty movie.
    EXPECT_EQ(m_view->clientSize(), controllerSize());
}

} // namespace
