// Playing a movie whose timestamps restart part-way, heard through SDL's disk driver: each click
// is heard at the movie time of the frame it was recorded with, before the restart and after it,
// whether playing starts in the first piece and runs on into the second or starts in the second.
// What is asserted is where samples lie in the recording, never how soon they came.

#include "JoinedMovie.h"
#include "SoundRecording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

using namespace mediatest;

namespace {

// A click is found a few samples after it starts (its tone rises from zero); a millisecond
// covers that and AAC's coding, and is far below the frame of sound by which the two pieces'
// sounds overlap at the restart.
constexpr double kToleranceSamples = kRecordingRate / 1000.0;
constexpr std::chrono::seconds kDeadline{20};
constexpr int kClicksHeard = 3;

struct PlayedFrom {
    const char* name;
    double movieSeconds;
};

void PrintTo(const PlayedFrom& from, std::ostream* out)
{
    *out << from.name;
}

// The first sound of a start and the clicks after it, in samples of the recording.
struct Heard {
    std::size_t first = 0;
    std::vector<std::size_t> clicks;
};

std::optional<Heard> heardClicks(const std::vector<std::int16_t>& left)
{
    const auto first = firstWithin(left, 0, 1);
    if (!first)
        return std::nullopt;
    Heard heard{*first, {}};
    for (std::size_t from = *first; heard.clicks.size() < kClicksHeard;) {
        const auto click = firstWithin(left, from, kClickLevel);
        if (!click)
            return std::nullopt;
        heard.clicks.push_back(*click);
        from = *click + kRecordingRate / 5; // past this click's samples
    }
    return heard;
}

class RestartSound : public ::testing::TestWithParam<std::tuple<Joined, PlayedFrom>> {
protected:
    void TearDown() override
    {
        if (m_opened.movie)
            DisposeMovie(m_opened.movie);
    }

    ScratchDir m_dir;
    Opened m_opened;
    SoundRecording m_recording;
};

TEST_P(RestartSound, EachClickIsHeardAtTheMovieTimeOfItsFrame)
{
    const auto& [joined, from] = GetParam();
    const std::filesystem::path movie = joinedMovie(m_dir, joined, clickedMovie(m_dir));
    ASSERT_FALSE(HasFatalFailure());
    m_opened = openMovie(movie.string());
    ASSERT_EQ(m_opened.error, noErr);
    media::Playback& playback = *m_opened.movie->playback;
    playback.seekSeconds(from.movieSeconds, true);
    playback.play();
    std::optional<Heard> heard;
    ASSERT_TRUE(m_recording.waitUntil(
        [&](const auto& left) { return (heard = heardClicks(left)).has_value(); }, kDeadline))
        << "no start and " << kClicksHeard << " clicks in the recording";
    const double firstClick =
        std::max(std::ceil(from.movieSeconds / kClickEverySeconds) * kClickEverySeconds, kFirstClickSeconds);
    for (std::size_t i = 0; i < heard->clicks.size(); ++i) {
        const double clickSeconds = firstClick + static_cast<double>(i) * kClickEverySeconds;
        EXPECT_NEAR(static_cast<double>(heard->clicks[i] - heard->first),
                    (clickSeconds - from.movieSeconds) * kRecordingRate, kToleranceSamples)
            << "the click at " << clickSeconds << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RestartSound,
                         ::testing::Combine(::testing::Values(Joined{"EachPieceFromItsOwnStart", "0"},
                                                              Joined{"FirstPieceLaterThanTheSecond", "10"}),
                                            // The restart is at 2.28 s.
                                            ::testing::Values(PlayedFrom{"OnAcrossTheRestart", 1.8},
                                                              PlayedFrom{"FromInsideTheSecondPiece", 2.7})),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "_" +
                                    std::get<1>(row.param).name;
                         });

} // namespace
