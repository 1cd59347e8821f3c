#include "SequenceSchedule.h"

#include "forms/Conversions.h"
#include "forms/NumberFormat.h"
#include "forms/RuntimeError.h"

#include <cmath>

namespace {

constexpr std::int32_t kMostFrames = 32767;
constexpr double kMinimumWritingSeconds = 5;
constexpr double kMeaningfulRateSeconds = 1;
constexpr double kBytesPerKilobyte = 1024;

// The nearest 64-bit integer, halves to even. 2^63 itself is the first value that does not fit.
std::int64_t roundToInt64(double value, const char* what)
{
    const double rounded = RoundHalfEven(value);
    if (!(std::fabs(rounded) < 9223372036854775808.0))
        throw RuntimeError(RuntimeError::Category::Overflow, std::string(what) + " does not fit 64 bits");
    return static_cast<std::int64_t>(rounded);
}

} // namespace

std::vector<double> TimingMarkers(std::int32_t count, std::int16_t recordSeconds)
{
    if (count == 1)
        throw RuntimeError(RuntimeError::Category::DivisionByZero,
                           "a sequence of one frame has no interval between its markers");
    if (count < 1 || count > kMostFrames)
        throw RuntimeError(RuntimeError::Category::Overflow,
                           "a sequence of " + DecimalText(count) + " frames is out of range");
    const double interval = static_cast<double>(recordSeconds) / (count - 1);
    std::vector<double> markers(static_cast<std::size_t>(count));
    markers.front() = 0;
    for (std::size_t k = 1; k + 1 < markers.size(); ++k)
        markers[k] = markers[k - 1] + interval;
    markers.back() = recordSeconds;
    return markers;
}

std::string SequenceFileName(const std::string& directory, const std::string& baseName, std::int32_t sequence)
{
    return directory + baseName + FormatNumber(sequence, "0000") + ".bmp";
}

WriteFigures ComputeWriteFigures(std::int64_t accumulatedBytes, std::int64_t freeBeforeBytes,
                                 double elapsedSeconds)
{
    WriteFigures figures;
    // The first frame's save time is the timer rounded to a whole second, so a shorter time since
    // then is mostly that rounding (it can even be negative): a rate over it came out at hundreds
    // of megabytes a second, and the run stopped as if the disk were full. The figures wait for
    // a full second of writing.
    if (!(elapsedSeconds >= kMeaningfulRateSeconds))
        return figures;
    const std::int64_t rate =
        roundToInt64(static_cast<double>(accumulatedBytes) / elapsedSeconds, "the write rate");
    figures.rateBytesPerSecond = rate;
    if (rate != 0)
        figures.remainSeconds =
            roundToInt64(static_cast<double>(freeBeforeBytes) / static_cast<double>(rate), "the time left");
    return figures;
}

bool TooLittleWritingTimeLeft(const WriteFigures& figures)
{
    return figures.remainSeconds &&
           std::fabs(static_cast<double>(*figures.remainSeconds)) < kMinimumWritingSeconds;
}

std::string KbWriteText(std::int64_t accumulatedBytes)
{
    return "Kb Write = " +
           PlainDecimal(std::fabs(static_cast<double>(accumulatedBytes)) / kBytesPerKilobyte) + " (kb)";
}

std::string DiskRemainText(const WriteFigures& figures)
{
    if (!figures.remainSeconds)
        return "Disk Remain = -";
    return "Disk Remain = " + FormatNumber(std::fabs(static_cast<double>(*figures.remainSeconds)), "0.00") +
           " (s)";
}

std::string BmpsWrittenText(std::int32_t framesWritten)
{
    return DecimalText(framesWritten) + " Bmps written";
}
