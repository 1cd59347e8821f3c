// Editing movies through the controller: cut, copy, paste, clear and undo on the selection,
// read back frame by frame from the numbers the sample movies carry.

#include "MovieFixture.h"

#include "media/Controller.h"
#include "pictures/FrameCode.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

using namespace mediatest;

namespace {

// Frames of a 30 fps movie, counted in a time scale of 30.
constexpr TimeScale kFrameScale = 30;

// Gives the numbers first to end - 1, so range(15, 40) is 15 to 39 and range(0, 0) is empty. The
// end must not lie before first: the difference is cast to an unsigned size.
std::vector<int> range(int first, int end)
{
    std::vector<int> numbers(static_cast<std::size_t>(end - first));
    std::iota(numbers.begin(), numbers.end(), first);
    return numbers;
}

// Appends the parts in the order given and keeps repeats, since a paste can show the same source
// frames twice in one movie.
std::vector<int> joined(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> all;
    for (const std::vector<int>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A null part reads the whole picture; otherwise only that rectangle is searched for a number.
// Where none can be read the result is -1, so a frame without a readable number still takes its
// place in the lists the tests compare.
int shownOrMinusOne(Movie movie, QRect part = {})
{
    if (part.isNull())
        return shownFrameNumber(movie).value_or(-1);
    const QImage picture = movie->playback->picture().copy(part);
    return pictures::readFrameNumber(toRgb(picture)).value_or(-1);
}

// Every frame from the first, stepping forward; the number read from a part of the picture
// where one is given.
std::vector<int> framesForward(Movie movie, QRect part = {})
{
    media::Playback& playback = *movie->playback;
    playback.seekSeconds(0, true);
    std::vector<int> numbers;
    // Steps only between readings: N frames take N - 1 steps, and the first reading is of the
    // frame the seek landed on.
    for (int i = 0; i < playback.frameCount(); ++i) {
        if (i > 0)
            playback.stepFrames(1);
        numbers.push_back(shownOrMinusOne(movie, part));
    }
    return numbers;
}

// Every frame from the last, stepping back: the back-step must be as exact on an edited movie.
std::vector<int> framesBackward(Movie movie)
{
    media::Playback& playback = *movie->playback;
    // The seek goes to the movie's end, which is past the start of its last frame; the test counts
    // on that last frame being shown there.
    playback.seekSeconds(playback.durationSeconds(), true);
    std::vector<int> numbers;
    for (int i = 0; i < playback.frameCount(); ++i) {
        if (i > 0)
            playback.stepFrames(-1);
        // Put in at the front, so the result is in movie order and compares directly with what
        // framesForward gives.
        numbers.insert(numbers.begin(), shownOrMinusOne(movie));
    }
    return numbers;
}

// Lives in the fixture and is reached by countSizeChanges through the filter's reference value,
// which carries its address.
struct Filtered {
    int sizeChanges = 0;
};

bool countSizeChanges(MovieController, std::int16_t action, void*, std::intptr_t refCon)
{
    if (action == mcActionControllerSizeChanged)
        ++reinterpret_cast<Filtered*>(refCon)->sizeChanges;
    // False tells the controller that the filter has not handled the action, so its own handling
    // goes on and counting changes nothing.
    return false;
}

// Owns the movies and controllers a test uses. The controllers hold the address of m_filtered as
// their filter's reference value, so they are disposed in TearDown, while the fixture's members
// still exist.
class Editing : public ::testing::Test {
protected:
    // The name is that of the file within the test's one scratch directory: a test that opens two
    // different movies must give the second another name.
    Movie open(const std::vector<std::string>& options, const std::string& name = "source.mov")
    {
        const auto path = makeMovie(m_dir, name, options);
        const Opened opened = openMovie(path.string());
        EXPECT_EQ(opened.error, noErr);
        m_movies.push_back(opened.movie);
        return opened.movie;
    }

    MovieController controllerFor(Movie movie)
    {
        Rect box;
        GetMovieBox(movie, &box);
        MovieController controller = NewMovieController(movie, &box, mcTopLeftMovie);
        m_controllers.push_back(controller);
        // Tests start with editing on; the one about disabled editing turns it off again. The
        // filter is installed last, so size changes during the controller's creation are not
        // counted.
        MCEnableEditing(controller, true);
        MCSetActionFilterWithRefCon(controller, countSizeChanges, reinterpret_cast<std::intptr_t>(&m_filtered));
        return controller;
    }

    // Keeps a movie the test made for disposal at the end.
    Movie kept(Movie movie)
    {
        // A null movie is passed on but not kept, so a test can wrap an editing call directly and
        // then assert on its result.
        if (movie)
            m_movies.push_back(movie);
        return movie;
    }

    void TearDown() override
    {
        // Controllers go before movies, since each was made on one of these movies and must not
        // outlive it.
        for (MovieController controller : m_controllers)
            DisposeMovieController(controller);
        for (Movie movie : m_movies)
            DisposeMovie(movie);
    }

    ScratchDir m_dir;
    std::vector<Movie> m_movies;
    std::vector<MovieController> m_controllers;
    Filtered m_filtered;
};

// Sets the beginning, then reuses the record for the duration in the same scale. With 5, 10 and a
// scale of 30 it selects frames 5 to 14. A failed assertion here leaves only this function; the
// calling test goes on.
void select(MovieController controller, std::int64_t start, std::int64_t duration, TimeScale scale)
{
    TimeRecord record{start, scale, nullptr};
    ASSERT_EQ(MCDoAction(controller, mcActionSetSelectionBegin, &record), noErr);
    record.value = duration;
    ASSERT_EQ(MCDoAction(controller, mcActionSetSelectionDuration, &record), noErr);
}

// Uses the movie's own time scale, so the duration needs no conversion and cannot lose a tick at
// the end.
void selectAll(MovieController controller, Movie movie)
{
    select(controller, 0, GetMovieDuration(movie), GetMovieTimeScale(movie));
}

const std::vector<std::string> kShortMovie{"--codec", "h264", "--size", "320x240", "--fps", "30", "--frames", "40",
                                           "--gop", "12", "--no-audio"};

TEST_F(Editing, SelectAllThenCopyGivesTheWholeMovie)
{
    Movie source = open(kShortMovie);
    MovieController controller = controllerFor(source);
    selectAll(controller, source);
    Movie copy = kept(MCCopy(controller));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(GetMovieDuration(copy), GetMovieDuration(source));
    EXPECT_EQ(GetMovieTimeScale(copy), GetMovieTimeScale(source));
    Rect box;
    GetMovieBox(copy, &box);
    EXPECT_EQ(box.right, 320);
    EXPECT_EQ(box.bottom, 240);
    EXPECT_EQ(framesForward(copy), range(0, 40));
    EXPECT_EQ(framesForward(source), range(0, 40)) << "a copy leaves the movie as it was";
}

// Cuts of whole groups and cuts between keyframes of long groups with B-frames, where decoding
// for the first frame of the cut must start at the group before it.
struct CutCase {
    const char* name;
    std::vector<std::string> options;
    int firstFrame;
    int endFrame;
    int frameCount;
};

// Named by its name: gtest would otherwise print the case's bytes, padding and all.
void PrintTo(const CutCase& cut, std::ostream* out) { *out << cut.name; }

class CutAndPaste : public Editing, public ::testing::WithParamInterface<CutCase> {};

// Follows one piece through cut, scrap and paste, checking the frames after each stage. Frames 7
// to 43 of 75 give a piece of 7 to 42, leave 0 to 6 and 43 to 74, and after the paste play as 7 to
// 42, 0 to 6, 43 to 74.
TEST_P(CutAndPaste, PastedAtTheStartPlaysTheCutFirst)
{
    const CutCase& cut = GetParam();
    Movie movie = open(cut.options);
    MovieController controller = controllerFor(movie);
    // Cutting a piece and pasting it back must give this duration again to the tick, so neither
    // edit may gain or lose time by rounding.
    const TimeValue before = GetMovieDuration(movie);
    select(controller, cut.firstFrame, cut.endFrame - cut.firstFrame, kFrameScale);
    Movie piece = kept(MCCut(controller));
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(framesForward(piece), range(cut.firstFrame, cut.endFrame));
    EXPECT_EQ(framesForward(movie), joined({range(0, cut.firstFrame), range(cut.endFrame, cut.frameCount)}));
    // The paste below is given no movie and so takes the piece from the scrap. The seek before it
    // matters too: with nothing selected, the paste goes in at the current time, here the start.
    ASSERT_EQ(PutMovieOnScrap(piece, 0), noErr);
    movie->playback->seekSeconds(0, true);
    ASSERT_EQ(MCPaste(controller, nullptr), noErr);
    const std::vector<int> expected =
        joined({range(cut.firstFrame, cut.endFrame), range(0, cut.firstFrame), range(cut.endFrame, cut.frameCount)});
    EXPECT_EQ(framesForward(movie), expected);
    EXPECT_EQ(framesBackward(movie), expected);
    EXPECT_EQ(GetMovieDuration(movie), before);
}

INSTANTIATE_TEST_SUITE_P(
    Movies, CutAndPaste,
    ::testing::Values(CutCase{"WholeGroups", kShortMovie, 10, 20, 40},
                      CutCase{"BetweenKeyframesWithBFrames",
                              {"--codec", "h264", "--size", "320x240", "--fps", "30", "--frames", "75", "--gop", "30",
                               "--bframes", "2", "--no-audio"},
                              7,
                              43,
                              75},
                      CutCase{"EveryFrameAKeyframe",
                              {"--codec", "mjpeg", "--size", "320x240", "--fps", "30", "--frames", "30", "--no-audio"},
                              3,
                              4,
                              30}),
    [](const ::testing::TestParamInfo<CutCase>& test) { return std::string(test.param.name); });

// Undo is a toggle of one step: the second call brings the cleared state back instead of looking
// for an older edit. Frames 5 to 14 are the ones removed.
TEST_F(Editing, ClearThenUndoRestoresAndUndoAgainRedoes)
{
    Movie movie = open(kShortMovie);
    MovieController controller = controllerFor(movie);
    select(controller, 5, 10, kFrameScale);
    ASSERT_EQ(MCClear(controller), noErr);
    const std::vector<int> cleared = joined({range(0, 5), range(15, 40)});
    EXPECT_EQ(framesForward(movie), cleared);
    ASSERT_EQ(MCUndo(controller), noErr);
    EXPECT_EQ(framesForward(movie), range(0, 40));
    ASSERT_EQ(MCUndo(controller), noErr);
    EXPECT_EQ(framesForward(movie), cleared);
}

TEST_F(Editing, PasteReplacesTheSelection)
{
    Movie movie = open(kShortMovie);
    MovieController controller = controllerFor(movie);
    select(controller, 0, 2, kFrameScale);
    // An earlier copy of frames 0 and 1, which must not turn up in the result: the paste is handed
    // the second copy explicitly.
    kept(MCCopy(controller));
    select(controller, 30, 10, kFrameScale);
    Movie two = kept(MCCopy(controller));
    select(controller, 10, 20, kFrameScale);
    ASSERT_EQ(MCPaste(controller, two), noErr);
    // Frames 10 to 29 give way to ten pasted ones, so the movie shrinks from 40 frames to 30, and
    // 30 to 39 play twice: once pasted, once in their own place.
    EXPECT_EQ(framesForward(movie), joined({range(0, 10), range(30, 40), range(30, 40)}));
}

// A decoder for each segment near the one played: together they keep no more than one movie's
// budget, while stepping across the joins both ways stays exact.
TEST_F(Editing, TheDecodersOfAnEditedMovieShareOneBudget)
{
    // Frames of 1600x900 take 2 to 3 MB: the budget holds twenty to thirty of the 50 (and is not
    // yet grown for large pictures).
    Movie movie = open({"--codec", "mjpeg", "--size", "1600x900", "--fps", "30", "--frames", "60", "--no-audio"});
    MovieController controller = controllerFor(movie);
    // The later range is cleared first, so the frame numbers of the second selection are still
    // those of the source. What remains is three segments of 20, 15 and 15 frames.
    select(controller, 40, 5, kFrameScale);
    ASSERT_EQ(MCClear(controller), noErr);
    select(controller, 20, 5, kFrameScale);
    ASSERT_EQ(MCClear(controller), noErr);
    media::Playback& playback = *movie->playback;
    const std::vector<int> expected = joined({range(0, 20), range(25, 40), range(45, 60)});
    ASSERT_EQ(playback.frameCount(), static_cast<int>(expected.size()));
    playback.seekSeconds(0, true);
    // The first frame is read before the loop, so every pass of the loop makes one step and the
    // budget is checked after each.
    std::vector<int> forward{shownOrMinusOne(movie)}, backward;
    for (int step = 1; step < playback.frameCount(); ++step) {
        playback.stepFrames(1);
        forward.push_back(shownOrMinusOne(movie));
        EXPECT_LE(playback.decodedBytes(), media::kFrameCacheBudgetBytes) << "forward to " << step;
    }
    // Begins where the forward run ended, on the last frame, so the first pass reads without
    // stepping.
    for (int step = playback.frameCount() - 1; step >= 0; --step) {
        if (step < playback.frameCount() - 1)
            playback.stepFrames(-1);
        backward.insert(backward.begin(), shownOrMinusOne(movie));
        EXPECT_LE(playback.decodedBytes(), media::kFrameCacheBudgetBytes) << "back to " << step;
    }
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);
}

// A frame lasts 3000 units of the 90 kHz clock. For the second case take a movie scale of 15360,
// where a frame lasts 512 ticks: the selection runs from 6145 up to 7681, past the start of frame
// 12 at 6144, and holds the starts of frames 13, 14 and 15 at 6656, 7168 and 7680.
TEST_F(Editing, ASelectionInAnotherTimeScaleIsConvertedExactly)
{
    Movie movie = open(kShortMovie);
    MovieController controller = controllerFor(movie);
    const TimeScale scale = GetMovieTimeScale(movie);
    ASSERT_LT(scale, 90000) << "a 90 kHz clock has times between the movie's ticks";
    struct Case {
        std::int64_t start, duration;
        TimeScale scale;
        int first, end;
    };
    const Case cases[] = {
        {12 * 3000, 12 * 3000, 90000, 12, 24}, // frames 12 to 23, counted in a 90 kHz clock
        // From a movie tick inside a frame the selection holds the frames that start in it...
        {12 * scale / 30 + 1, 3 * scale / 30, scale, 13, 16},
        // ...but from between two ticks it holds the frame shown at that time.
        {12 * 3000 + 1, 3 * 3000, 90000, 12, 15},
        {12 * 3000 + 1501, 3 * 3000, 90000, 12, 15},
        {13 * 3000 - 29, 3 * 3000, 90000, 12, 15}, // nearer a tick of frame 12 than frame 13's start
    };
    // Copying leaves the movie unchanged, so the cases share one movie and do not depend on their
    // order.
    for (const Case& selection : cases) {
        select(controller, selection.start, selection.duration, selection.scale);
        Movie piece = kept(MCCopy(controller));
        ASSERT_NE(piece, nullptr);
        EXPECT_EQ(framesForward(piece), range(selection.first, selection.end))
            << selection.start << " / " << selection.scale;
    }
}

TEST_F(Editing, NothingHappensWithoutAControllerOrWithEditingOff)
{
    EXPECT_EQ(MCCut(nullptr), nullptr);
    EXPECT_EQ(MCCopy(nullptr), nullptr);
    EXPECT_NE(MCPaste(nullptr, nullptr), noErr);
    EXPECT_NE(MCClear(nullptr), noErr);
    EXPECT_NE(MCUndo(nullptr), noErr);
    Movie movie = open(kShortMovie);
    MovieController controller = controllerFor(movie);
    MCEnableEditing(controller, false);
    // The selection can still be set with editing off, as select asserts; it is the commands after
    // it that are refused, copying included, though a copy would not change the movie.
    select(controller, 0, 10, kFrameScale);
    EXPECT_EQ(MCCut(controller), nullptr);
    EXPECT_EQ(MCCopy(controller), nullptr);
    EXPECT_NE(MCClear(controller), noErr);
    EXPECT_EQ(framesForward(movie), range(0, 40));
    MCEnableEditing(controller, true);
    select(controller, 0, 0, kFrameScale);
    EXPECT_EQ(MCCopy(controller), nullptr) << "an empty selection gives no movie";
}

// Pastes twice into a movie that starts empty. Each paste enlarges the box, so each must reach the
// filter exactly once.
TEST_F(Editing, PastingABiggerMovieGrowsTheBoxAndTellsTheFilter)
{
    Movie small = open({"--codec", "h264", "--size", "160x120", "--fps", "30", "--frames", "10", "--no-audio"});
    Movie big = open({"--codec", "mjpeg", "--size", "320x240", "--fps", "30", "--frames", "5", "--no-audio"}, "big.mov");
    Movie empty = kept(NewMovie(newMovieActive));
    MovieController controller = controllerFor(empty);
    EXPECT_EQ(GetMovieDuration(empty), 0);
    ASSERT_EQ(MCPaste(controller, small), noErr);
    Rect box;
    GetMovieBox(empty, &box);
    EXPECT_EQ(box.right, 160);
    EXPECT_EQ(m_filtered.sizeChanges, 1);
    // Nothing is selected or sought between the pastes, so this one lands behind the first: the
    // ten small frames play before the five big ones.
    ASSERT_EQ(MCPaste(controller, big), noErr);
    GetMovieBox(empty, &box);
    EXPECT_EQ(box.right, 320);
    EXPECT_EQ(box.bottom, 240);
    EXPECT_EQ(m_filtered.sizeChanges, 2);
    Rect bounds;
    MCGetControllerBoundsRect(controller, &bounds);
    EXPECT_EQ(bounds.right, 320);
    // The smaller movie's frames lie at the top left of the box, on black.
    std::vector<int> smallFrames;
    // Reading just the small movie's corner finds its ten numbers, while the same corner of a big
    // frame holds only part of its picture and gives -1. Reading the whole picture, further down,
    // turns this round.
    for (int frame : framesForward(empty, QRect(0, 0, 160, 120)))
        smallFrames.push_back(frame);
    EXPECT_EQ(std::vector<int>(smallFrames.begin(), smallFrames.begin() + 10), range(0, 10));
    EXPECT_EQ(std::vector<int>(smallFrames.begin() + 10, smallFrames.end()), std::vector<int>(5, -1));
    EXPECT_EQ(framesForward(empty), joined({std::vector<int>(10, -1), range(0, 5)}));
    const auto seconds = [](Movie movie) { return static_cast<double>(GetMovieDuration(movie)) / GetMovieTimeScale(movie); };
    // The pasted durations are converted to this movie's time scale, so the sum may be off by up
    // to one of its ticks.
    EXPECT_NEAR(seconds(empty), seconds(small) + seconds(big), 1.0 / GetMovieTimeScale(empty));
}

} // namespace

namespace {

// The segments last 0.3, 0.25 and 0.45 s, 1 s together; the middle one has no source and must
// count as silence. Starting at 0.1 s leaves 0.9 s to be queued.
TEST(EditedSound, EachSegmentGivesExactlyItsLengthAndSilenceWhereThereIsNoSound)
{
    ScratchDir dir;
    const auto path = makeMovie(dir, "sound.mov", {"--codec", "h264", "--size", "160x120", "--fps", "25", "--seconds", "2"});
    auto file = media::MediaFile::open(path.string());
    ASSERT_TRUE(file.ok());
    const std::shared_ptr<media::MediaFile> source = file.take();
    const int track = 1;
    auto sound = media::AudioPlayer::create({media::SoundSegment{source, track, 1.2, 0.3}, media::SoundSegment{nullptr, -1, 0, 0.25},
                                             media::SoundSegment{source, track, 0.1, 0.45}});
    ASSERT_NE(sound, nullptr);
    sound->start(0.1);
    // The deadline turns a player that never finishes into a failed assertion instead of a test
    // that hangs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sound->queuedToTheEnd() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(sound->queuedToTheEnd());
    // The tolerance is three samples at 48 kHz, about 0.06 ms.
    EXPECT_NEAR(sound->queuedSeconds(), 0.9, 1.0 / 48000 * 3) << "from 0.1 s of a movie of 1 s";
    sound->stop();
}

} // namespace

namespace {

// A picture source of 29.97 frames a second in a 30 kHz clock, whose frames fall between the
// ticks of a movie time scale of 600: every edit rounds.
std::shared_ptr<const media::MovieSource> ntscSource(int frames)
{
    std::vector<std::int64_t> pts;
    for (int i = 0; i < frames; ++i)
        pts.push_back(std::int64_t{1001} * i);
    auto source = std::make_shared<media::MovieSource>();
    // The single keyframe puts all frames in one group. The table's end is one frame length past
    // the last start, so the last frame is as long as the others.
    source->table = std::make_shared<const media::FrameTable>(pts, std::vector<media::KeyPoint>{{0, 0}},
                                                              std::int64_t{1001} * frames);
    source->tick = AVRational{1, 30000};
    source->displaySize = QSize(320, 240);
    source->endTicks = std::int64_t{1001} * frames;
    return source;
}

// Frame F starts at F * 20.02 in the scale of 600, rounded to the nearest tick. Frame 23 is at 460
// and frame 32 at 641, so [460, 641) holds frames 23 to 31. Frame 50 is at 1001, so [1000, 1001)
// holds none.
TEST(EditListTiming, ACopyHoldsExactlyTheFramesThatStartInsideItWhereverItRounds)
{
    const media::EditList whole = media::EditList::whole(ntscSource(100), 600);
    const auto movieTime = [](int frame) { return static_cast<TimeValue>(std::llround(frame * 1001 * 600 / 30000.0)); };
    for (const auto& [start, end] : std::vector<std::pair<TimeValue, TimeValue>>{
             {460, 641}, {0, 1}, {20, 21}, {459, 461}, {1, 1999}, {1000, 1001}, {641, 1981}}) {
        std::vector<int> expected;
        for (int frame = 0; frame < 100; ++frame)
            if (movieTime(frame) >= start && movieTime(frame) < end)
                expected.push_back(frame);
        // Cut into pieces first, as edits do, and the frames' times stay where they were.
        media::EditList edited = whole;
        // An empty range removes no time, but makes the list go through an edit at exactly the
        // point where the copy will start.
        edited.remove(start, start);
        // The second copy takes the full length of the first, so it must hold the same frames; an
        // error in how the first one keeps its rounded start would show here.
        const media::EditList piece = edited.copy(start, end).copy(0, end - start);
        std::vector<int> held;
        for (const media::Segment& segment : piece.segments())
            for (int frame = segment.firstFrame(); frame < segment.endFrame(); ++frame)
                held.push_back(frame);
        EXPECT_EQ(held, expected) << "copy of [" << start << ", " << end << ")";
    }
}

} // namespace
