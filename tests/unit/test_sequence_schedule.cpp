// The arithmetic of a timed sequence: its timing markers, its file names and the statistics
// lines of the record-control window.

#include "SequenceSchedule.h"
#include "forms/RuntimeError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// With two frames there is a single gap, 7 / (2 - 1) = 7 s, so nothing is summed between the base
// 0 and the recording time.
TEST(TimingMarkers, TwoFramesAreAtTheBaseAndAtTheEnd)
{
    EXPECT_EQ(TimingMarkers(2, 7), (std::vector<double>{0, 7}));
}

// The interval is 10 / (11 - 1) = 1, and whole numbers of this size add without rounding, so exact
// equality is fair here.
TEST(TimingMarkers, ElevenFramesOverTenSecondsAreOneSecondApart)
{
    const std::vector<double> markers = TimingMarkers(11, 10);
    ASSERT_EQ(markers.size(), 11u);
    for (std::size_t k = 0; k < markers.size(); ++k)
        EXPECT_EQ(markers[k], static_cast<double>(k)) << "frame " << k + 1;
}

// A tenth has no exact double, so a running sum and a product round differently: the markers
// are the sum, and the last one is the recording time itself rather than the sum's 0.99999...
TEST(TimingMarkers, AreSummedOneAfterAnotherButEndExactlyOnTheRecordingTime)
{
    const std::vector<double> markers = TimingMarkers(11, 1);
    const double interval = 0.1;
    // Index 8 is the ninth marker, eight intervals past the base. C++ adds these literals left to
    // right, which repeats the rounding of a running sum: 0.7999999999999999, where 8 * 0.1 gives
    // 0.8.
    EXPECT_EQ(markers[8], 0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1);
    EXPECT_NE(markers[8], 8 * interval);
    double sum = 0;
    for (int k = 0; k < 10; ++k)
        sum += interval;
    EXPECT_NE(sum, 1.0);
    EXPECT_EQ(markers.back(), 1.0);
}

TEST(TimingMarkers, TheAccumulatedErrorOfTheLongestRunStaysFarBelowAFrame)
{
    const std::int16_t seconds = 29999;
    const std::int32_t count = 32767;
    const std::vector<double> markers = TimingMarkers(count, seconds);
    ASSERT_EQ(markers.size(), static_cast<std::size_t>(count));
    // There is one gap fewer than there are frames: 29999 / 32766 is about 0.9156 s.
    const double interval = static_cast<double>(seconds) / (count - 1);
    double worst = 0;
    for (std::size_t k = 1; k < markers.size(); ++k) {
        // Strict order also covers the last marker, which is the recording time and not the sum:
        // the drift must not have carried its neighbour up to or past it.
        ASSERT_GT(markers[k], markers[k - 1]) << "marker " << k + 1;
        worst = std::max(worst, std::fabs(markers[k] - static_cast<double>(k) * interval));
    }
    EXPECT_GT(worst, 0) << "the sum drifts from k x i";
    EXPECT_LT(worst, 1e-6) << "but by far less than a millisecond";
    EXPECT_EQ(markers.back(), 29999.0);
}

TEST(TimingMarkers, CountsWithoutAnIntervalAreRunTimeErrors)
{
    struct Case {
        std::int32_t count;
        RuntimeError::Category category;
    };
    // A count of 1 leaves count - 1 = 0 gaps to divide by. The other three report an overflow
    // instead; 32768 is one more than the 32767 frames that the longest run above accepts.
    for (const Case& c :
         {Case{1, RuntimeError::Category::DivisionByZero}, Case{0, RuntimeError::Category::Overflow},
          Case{-5, RuntimeError::Category::Overflow}, Case{32768, RuntimeError::Category::Overflow}}) {
        try {
            TimingMarkers(c.count, 10);
            // Reached when the call returns without throwing; otherwise such a count would pass
            // unnoticed. The failure is not fatal, so the remaining counts still run.
            ADD_FAILURE() << "count " << c.count << " gave markers";
        } catch (const RuntimeError& error) {
            EXPECT_EQ(error.category(), c.category) << "count " << c.count;
        }
    }
}

TEST(SequenceFileName, PadsTheNumberToFourDigits)
{
    struct Case {
        std::int32_t sequence;
        const char* name;
    };
    // Four digits are a minimum, not a limit: 12345 keeps all five. A minus sign stands before the
    // padding and is not counted in it, so -3 becomes -0003.
    for (const Case& c :
         {Case{7, "/grabs/shot0007.bmp"}, Case{1, "/grabs/shot0001.bmp"}, Case{12345, "/grabs/shot12345.bmp"},
          Case{-3, "/grabs/shot-0003.bmp"}, Case{0, "/grabs/shot0000.bmp"}}) {
        EXPECT_EQ(SequenceFileName("/grabs/", "shot", c.sequence), c.name);
    }
}

TEST(WriteFigures, RateAndTimeLeftFromTheAccumulatedChange)
{
    struct Case {
        // Negative while the disk fills, so the rate and the time left come out negative too.
        std::int64_t accumulated;
        std::int64_t freeBefore;
        double elapsed;
        std::optional<std::int64_t> rate;
        // Free space divided by the rate already rounded: -5 bytes over 2 s is -2.5, rounded to
        // -2, and 100 / -2 = -50, where the unrounded rate would give -40. A rate of 0 leaves this
        // empty.
        std::optional<std::int64_t> remain;
        bool tooLittle;
    };
    // The shift needs a 64-bit operand, since 5 << 40 does not fit a 32-bit int.
    const std::int64_t fiveTebibytes = std::int64_t{5} << 40;
    for (const Case& c : {
             Case{-2'000'000, 10'000'000'000, 2, -1'000'000, -10'000, false},
             // The first frame's save can come in the very second it was rounded to, or just
             // before it: no rate means anything until a full second of writing has passed.
             Case{-600'000, 10'000'000'000, -0.25, std::nullopt, std::nullopt, false},
             Case{-1'400'000, 64'000'000, 0.004, std::nullopt, std::nullopt, false},
             Case{-1'400'000, 64'000'000, 0.999, std::nullopt, std::nullopt, false},
             Case{-1'000, 412'000, 1, -1'000, -412, false},
             Case{-300'000, 1'000'000, 1, -300'000, -3, true},
             Case{-200'000, 1'000'000, 1, -200'000, -5, false},
             // Halves go to the even neighbour: 2.5 and 4.5.
             Case{-5, 100, 2, -2, -50, false},
             Case{-9, 1'000'000, 2, -4, -250'000, false},
             // Far beyond 32 bits, as today's disks are.
             Case{-1'000, fiveTebibytes, 1, -1'000, -5'497'558'139, false},
             Case{-300'000, 1'000'000, 0, std::nullopt, std::nullopt, false},
             Case{0, 1'000'000, 1.5, 0, std::nullopt, false},
         }) {
        const WriteFigures figures = ComputeWriteFigures(c.accumulated, c.freeBefore, c.elapsed);
        SCOPED_TRACE(std::to_string(c.accumulated) + " bytes over " + std::to_string(c.elapsed) + " s");
        EXPECT_EQ(figures.rateBytesPerSecond, c.rate);
        EXPECT_EQ(figures.remainSeconds, c.remain);
        EXPECT_EQ(TooLittleWritingTimeLeft(figures), c.tooLittle);
    }
}

TEST(WriteFigures, TheFirstFramesOfARunOnASmallDiskDoNotEndIt)
{
    // 50 bitmaps of 0.7 MB over 10 s with 64 MB free: the first frame's change counts twice.
    const std::int64_t bitmap = 700'000;
    std::int64_t freeBytes = 64'000'000;
    std::int64_t accumulated = 0;
    for (int k = 1; k <= 50; ++k) {
        // Frames come 10 / 49, about 0.204 s, apart, each saved 3 ms late. Bitmap 5 falls at 0.819
        // s and bitmap 6 at 1.023 s, the first to have figures.
        const double elapsed = (k - 1) * 10.0 / 49 + 0.003;
        accumulated -= k == 1 ? 2 * bitmap : bitmap;
        const WriteFigures figures = ComputeWriteFigures(accumulated, freeBytes, elapsed);
        // Lowered only after the figures are computed, which take the free space from before this
        // bitmap.
        freeBytes -= bitmap;
        EXPECT_FALSE(TooLittleWritingTimeLeft(figures)) << "bitmap " << k;
        EXPECT_EQ(figures.remainSeconds.has_value(), elapsed >= 1) << "bitmap " << k;
    }
}

TEST(StatisticsLabels, ShowTheFiguresAsTheRecordControlWindowPrintsThem)
{
    EXPECT_EQ(KbWriteText(-512), "Kb Write = 0.5 (kb)");
    // The sign is dropped and the quotient shown unrounded: 513 / 1024 is exactly 0.5009765625.
    EXPECT_EQ(KbWriteText(-513), "Kb Write = 0.5009765625 (kb)");
    EXPECT_EQ(KbWriteText(2048), "Kb Write = 2 (kb)");
    EXPECT_EQ(KbWriteText(0), "Kb Write = 0 (kb)");
    EXPECT_EQ(KbWriteText(-(std::int64_t{8} << 40)), "Kb Write = 8589934592 (kb)");
    EXPECT_EQ(DiskRemainText(WriteFigures{-1, 412}), "Disk Remain = 412.00 (s)");
    // The sign of the time left is dropped whichever sign the rate has.
    EXPECT_EQ(DiskRemainText(WriteFigures{1, -412}), "Disk Remain = 412.00 (s)");
    EXPECT_EQ(DiskRemainText(WriteFigures{-1, -5'497'558'139}), "Disk Remain = 5497558139.00 (s)");
    EXPECT_EQ(BmpsWrittenText(1), "1 Bmps written");
    EXPECT_EQ(BmpsWrittenText(32767), "32767 Bmps written");
}

TEST(StatisticsLabels, AFigureThatCannotBeComputedIsADash)
{
    // No time has elapsed, so there is no rate; in the next line the rate is 0 and only the time
    // left is missing.
    EXPECT_EQ(DiskRemainText(ComputeWriteFigures(-300'000, 1'000'000, 0)), "Disk Remain = -");
    EXPECT_EQ(DiskRemainText(ComputeWriteFigures(0, 1'000'000, 1)), "Disk Remain = -");
}

} // namespace
