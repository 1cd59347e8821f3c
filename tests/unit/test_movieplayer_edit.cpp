// The movie object's editing commands, select-all and save-as in a bound view, on movies made for
// each test; the Save dialog and its questions are answered the way a person would.

#include "PlayerFixture.h"
#include "Process.h"
#include "media/Movie.h"
#include "pictures/FrameCode.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using playertest::BoundPlayer;

// Gives no number when the picture carries none that can be read.
std::optional<int> frameNumberOf(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    pictures::RgbImage image(rgb.width(), rgb.height());
    // Copied row by row because QImage pads its rows to four bytes while RgbImage has none: 161
    // pixels take 483 bytes in a row of 484.
    for (int y = 0; y < rgb.height(); ++y)
        std::copy_n(rgb.constScanLine(y), static_cast<std::size_t>(rgb.width()) * 3,
                    image.rgb.data() + static_cast<std::size_t>(y) * rgb.width() * 3);
    return pictures::readFrameNumber(image);
}

// Every frame of the movie from the first, by stepping.
std::vector<int> framesOf(Movie movie)
{
    // This is the movie's own playback, so its position is left at the last frame. A test that
    // edits at a certain time must seek again afterwards.
    media::Playback& playback = *movie->playback;
    playback.seekSeconds(0, true);
    std::vector<int> numbers;
    for (int i = 0; i < playback.frameCount(); ++i) {
        // The first frame is already shown after the seek, so stepping starts with the second and
        // never goes past the last.
        if (i > 0)
            playback.stepFrames(1);
        // An unreadable frame becomes -1, which keeps the list's length and shows where the fault
        // lies.
        numbers.push_back(frameNumberOf(playback.picture()).value_or(-1));
    }
    return numbers;
}

// The end is excluded, as in range(10, 20) for frames 10 to 19.
std::vector<int> range(int first, int end)
{
    std::vector<int> numbers;
    for (int i = first; i < end; ++i)
        numbers.push_back(i);
    return numbers;
}

// Runs the answer once the next modal window of this kind is up (a dialog's own loop runs the
// timer), so that the test answers the dialog as a person at the screen would.
template <typename Window> void whenShown(std::function<void(Window*)> answer)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        // A modal window of another kind fails the cast and is left alone, so answers to a file
        // dialog and a message box can wait side by side.
        if (auto* window = qobject_cast<Window*>(QApplication::activeModalWidget())) {
            // Stopped before answering, because the answer may open another dialog whose event
            // loop would fire this timer again.
            poll->stop();
            // Deleted later and not at once, since this code runs inside the timer's own signal.
            poll->deleteLater();
            answer(window);
        }
    });
    poll->start(10);
}

// Types the path into the next Save dialog's name field, as a person would (selectFile leaves
// a field that has the focus alone), and presses Save.
void chooseInSaveDialog(const std::string& path)
{
    whenShown<QFileDialog>([path](QFileDialog* dialog) {
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(QString::fromStdString(path));
        // The cast is needed because accept is protected in QFileDialog but public in QDialog;
        // being virtual, it still runs the file dialog's version.
        static_cast<QDialog*>(dialog)->accept(); // the dialog's own handling, as its Save button
    });
}

// Makes numbered movies in a scratch folder, so that an edit can be checked by reading which
// frames remain and in what order.
class EditingPlayer : public BoundPlayer {
protected:
    std::filesystem::path makeMovie(const std::string& name, int frames)
    {
        const std::filesystem::path path = m_scratch.path() / name;
        const auto made = testsupport::runCommand({MKMOVIE_PATH, "--out", path.string(), "--size", "320x240", "--fps",
                                                   "30", "--frames", std::to_string(frames), "--codec", "h264", "--gop",
                                                   "12", "--no-audio"});
        // Not fatal, because ASSERT cannot be used in a function that returns a value; opening the
        // movie in the test then fails instead.
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return path;
    }

    void selectFrames(int first, int count)
    {
        // A time scale of 30 makes one unit one frame, which holds only for the 30 frames per
        // second that makeMovie asks for.
        TimeRecord time{first, 30, nullptr};
        MCDoAction(m_player.m_controller, mcActionSetSelectionBegin, &time);
        time.value = count;
        MCDoAction(m_player.m_controller, mcActionSetSelectionDuration, &time);
    }

    testsupport::TempDir m_scratch;
};

// No movie has been opened here, so each command must return without touching anything.
TEST_F(EditingPlayer, TheCommandsDoNothingWithoutAController)
{
    m_player.Cut();
    m_player.Copy();
    m_player.Paste();
    m_player.Clear();
    m_player.Undo();
    m_player.SelectAll();
    EXPECT_EQ(m_player.GetMovie(), nullptr);
    EXPECT_EQ(m_player.m_bLoaded, 0);
}

TEST_F(EditingPlayer, SelectAllAndCopyThenPasteIntoAnUntitledMovieGivesTheSameMovie)
{
    ASSERT_EQ(m_player.OpenFile(makeMovie("run.mov", 20).c_str()), 1);
    // Worked out while the first movie is still open: 20 frames at 30 per second are 400 units of
    // 1/600 second. The untitled movie is expected to count in those units.
    const TimeValue seconds600 = GetMovieDuration(m_player.GetMovie()) * 600 / GetMovieTimeScale(m_player.GetMovie());
    m_player.SelectAll();
    m_player.Copy();
    // Replaces the movie that was copied from, so the copied frames must outlive it.
    m_player.NewUntitled();
    EXPECT_EQ(title(), playertest::kAppName + " - Untitled");
    EXPECT_EQ(m_view->clientSize().height(), 16) << "an empty movie is its bar alone";
    m_player.Paste();
    Movie movie = m_player.GetMovie();
    EXPECT_EQ(GetMovieDuration(movie), seconds600);
    EXPECT_EQ(framesOf(movie), range(0, 20));
    Rect bounds;
    MCGetControllerBoundsRect(m_player.m_controller, &bounds);
    EXPECT_EQ(bounds.right, 320);
    EXPECT_EQ(m_view->clientSize(), QSize(bounds.right, bounds.bottom)) << "the view refits the grown movie";
}

TEST_F(EditingPlayer, CutPasteClearAndUndoOnTheSelection)
{
    ASSERT_EQ(m_player.OpenFile(makeMovie("run.mov", 30).c_str()), 1);
    Movie movie = m_player.GetMovie();
    selectFrames(10, 10);
    m_player.Cut();
    std::vector<int> afterCut = range(0, 10);
    for (int i : range(20, 30))
        afterCut.push_back(i);
    EXPECT_EQ(framesOf(movie), afterCut);
    // Reading the frames moved the position to the end, and Paste inserts at the current position.
    movie->playback->seekSeconds(0, true);
    m_player.Paste();
    // Frames 10 to 19 now come first, followed by 0 to 9 and 20 to 29.
    std::vector<int> expected = range(10, 20);
    for (int i : range(0, 10))
        expected.push_back(i);
    for (int i : range(20, 30))
        expected.push_back(i);
    EXPECT_EQ(framesOf(movie), expected);
    m_player.SelectAll();
    m_player.Clear();
    EXPECT_EQ(GetMovieDuration(movie), 0);
    // Undo must bring back the movie as it was before Clear, with the earlier cut and paste still
    // in effect.
    m_player.Undo();
    EXPECT_EQ(framesOf(movie), expected);
}

TEST_F(EditingPlayer, ACancelledSaveAsWritesNothing)
{
    ASSERT_EQ(m_player.OpenFile(makeMovie("run.mov", 10).c_str()), 1);
    // Set up before SaveAs, which does not return until its dialog has been answered.
    whenShown<QFileDialog>([](QFileDialog* dialog) {
        EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("QuickTime Movies (*.mov)")});
        EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        dialog->reject();
    });
    m_player.SaveAs();
    // Only run.mov may be in the folder; the empty braces make the end iterator.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_scratch.path()), {}), 1);
}

TEST_F(EditingPlayer, SaveAsWritesTheEditedMovie)
{
    ASSERT_EQ(m_player.OpenFile(makeMovie("run.mov", 30).c_str()), 1);
    // Removes frames 5 to 24, leaving 0 to 4 and 25 to 29.
    selectFrames(5, 20);
    m_player.Clear();
    const std::filesystem::path saved = m_scratch.path() / "saved.mov";
    chooseInSaveDialog(saved.string());
    m_player.SaveAs();
    // Opens the saved file in place of the edited movie, so the frames below are read from disk.
    ASSERT_EQ(m_player.OpenFile(saved.c_str()), 1);
    std::vector<int> expected = range(0, 5);
    for (int i : range(25, 30))
        expected.push_back(i);
    EXPECT_EQ(framesOf(m_player.GetMovie()), expected);
}

TEST_F(EditingPlayer, ASaveThatFailsSaysSoAndWritesNothing)
{
    ASSERT_EQ(m_player.OpenFile(makeMovie("run.mov", 10).c_str()), 1);
    const std::filesystem::path missingFolder = m_scratch.path() / "gone" / "saved.mov";
    chooseInSaveDialog(missingFolder.string());
    QString told;
    // Waits alongside the answer for the Save dialog and acts only when the message box appears.
    // It may capture told by reference because SaveAs returns while told still exists.
    whenShown<QMessageBox>([&told](QMessageBox* message) {
        told = message->text();
        message->accept();
    });
    m_player.SaveAs();
    EXPECT_TRUE(told.startsWith(QStringLiteral("Cannot save "))) << told.toStdString();
    // The missing folder must not have been created on the way to the failure.
    EXPECT_FALSE(std::filesystem::exists(missingFolder.parent_path()));
}

} // namespace
