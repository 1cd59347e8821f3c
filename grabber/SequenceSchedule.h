#pragma once
// The arithmetic of a timed sequence, apart from its windows: when each frame is due, what each
// file is called and what the record-control window shows about the writing.
//
// The free-space figures have 64 bits. With 32 bits any disk with 2 GiB or more free would
// overflow them and end every sequence at its first frame.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The timing markers of a sequence of count frames over recordSeconds: the seconds after the
// recording base at which each frame is due. The first is 0 and the last is recordSeconds
// exactly; the ones between are the interval recordSeconds / (count - 1) added one after another,
// so they carry the rounding of the running sum rather than that of k times the interval.
// Throws RuntimeError DivisionByZero for a count of 1 and Overflow for a count below 1 or above
// 32767, the most frames a sequence can hold.
std::vector<double> TimingMarkers(std::int32_t count, std::int16_t recordSeconds);

// The file of the frame numbered sequence: directory (which ends with its separator), base name,
// the number with at least four digits ("0007", "12345", "-0003") and ".bmp".
std::string SequenceFileName(const std::string& directory, const std::string& baseName,
                             std::int32_t sequence);

// How fast the disk fills and how long it will last. A figure is absent when it cannot be
// computed or means nothing yet: the rate until a full second has passed since the first frame's
// save, the seconds left when the rate is zero, which is common because filesystems often report
// no change of free space after one small write.
struct WriteFigures {
    std::optional<std::int64_t> rateBytesPerSecond;
    std::optional<std::int64_t> remainSeconds;
};

// The figures after a save: accumulatedBytes is the change of free bytes since the first frame
// (negative while the disk fills), freeBeforeBytes what was free before this save, and
// elapsedSeconds the time since the first frame's save. Both figures are rounded to the nearest
// integer, halves to even; a figure beyond 64 bits is RuntimeError Overflow.
WriteFigures ComputeWriteFigures(std::int64_t accumulatedBytes, std::int64_t freeBeforeBytes,
                                 double elapsedSeconds);

// True when the figures say that fewer than five seconds of writing are left. Without the
// seconds left there is nothing to test, and the run goes on.
bool TooLittleWritingTimeLeft(const WriteFigures& figures);

// The three statistics lines of the record-control window.
std::string KbWriteText(std::int64_t accumulatedBytes);
std::string DiskRemainText(const WriteFigures& figures);
std::string BmpsWrittenText(std::int32_t framesWritten);
