#include "SequenceExtraction.h"

#include "DayTimer.h"
#include "Frmcount.h"
#include "Kadrel.h"
#include "MKadrel.h"
#include "SequenceSchedule.h"
#include "filestuff.h"
#include "forms/Conversions.h"
#include "forms/Dialogs.h"
#include "forms/NumberFormat.h"
#include "forms/Runtime.h"
#include "forms/RuntimeError.h"
#include "windowing/WindowSystem.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// The window system's calls on the player's window.
using windowing::BringWindowToTop;
using windowing::IsWindow;

namespace {

constexpr std::int16_t kRecordTimeLimitSeconds = 30000;
constexpr double kCountdownSeconds = 5;
// The countdown shows "Click Play NOW" once no whole second is left.
constexpr double kFinalPhaseBelow = 0.3;
// In the final phase the flow looks at the timer only between long bursts of message passes.
constexpr int kFinalPhasePasses = 1000;
constexpr std::int64_t kMinimumFreeBytes = 365000;
constexpr Colour kWarningColour{255, 0, 0};

const char* const kDiskFullTitle = "Zelbo - Disk is Full";
const char* const kDiskFullText =
    "Insufficient Disk space to complete the extraction, Please free up some disk "
    "space or use a different drive and try again.";

void doEvents(int passes)
{
    for (int pass = 0; pass < passes; ++pass)
        DoEvents();
}


void raisePlayer()
{
    BringWindowToTop(GrabberState.PlayerHwnd);
}

// The conversions of the answers, with what the answer was for named in the error.
std::int16_t toInt16Answer(const std::string& answer, const char* what)
{
    try {
        return ToInt16(std::string_view(answer));
    } catch (const RuntimeError& error) {
        throw error.withContext(what);
    }
}

std::int32_t toInt32Answer(const std::string& answer, const char* what)
{
    try {
        return ToInt32(std::string_view(answer));
    } catch (const RuntimeError& error) {
        throw error.withContext(what);
    }
}

class SequenceExtraction {
public:
    explicit SequenceExtraction(Kadrel& kadrel) : m_kadrel(kadrel), m_control(Frmcount::Default()) {}

    [[noreturn]] void run()
    {
        const std::int16_t recordSeconds = askRecordSeconds();
        m_sequence = askStartingNumber();
        const std::int32_t count = askBitmapCount();
        m_markers = TimingMarkers(count, recordSeconds);
        chooseTarget();
        waitForStart();
        countDown();
        startRecording();
        for (std::int32_t k = 1; k <= count; ++k)
            recordFrame(k);
        MsgBox(DecimalText(count) + " Bitmap(s) Written", MsgBoxStyle::Information,
               "Zelbo Bitmap Extraction");
        EndProgram(0);
    }

private:
    static std::int16_t askRecordSeconds();
    static std::int32_t askStartingNumber();
    static std::int32_t askBitmapCount();
    void chooseTarget();
    void waitForStart();
    void countDown();
    void startRecording();
    void recordFrame(std::int32_t k);
    void showTimingWarning(double dueSeconds);
    void waitUntil(double dueSeconds);
    void updateStatistics(std::int32_t k, std::int64_t freeBeforeBytes);
    [[noreturn]] void endOnFullDisk();
    // The timer, counted on across midnight: a recording that runs into the new day keeps its
    // markers, and its waits end.
    double now() { return m_clock.reckon(Timer()); }
    std::int32_t wholeSecondsNow() { return ToInt32(now()); }
    double secondsSinceBase() { return now() - m_baseSeconds; }
    WakeTime whenPast(double reckonedSeconds) const { return WhenTimerExceeds(m_clock.timerFor(reckonedSeconds)); }

    Kadrel& m_kadrel;
    Frmcount& m_control;
    DayTimer m_clock;
    std::vector<double> m_markers;
    std::int32_t m_sequence = 0;
    std::string m_directory;
    std::string m_baseName;
    std::int32_t m_baseSeconds = 0;
    std::int32_t m_firstSaveSeconds = 0;
    std::int64_t m_accumulatedBytes = 0;
};

// A text that is no number, or a value beyond 16 bits, ends the program as a run-time error.
std::int16_t SequenceExtraction::askRecordSeconds()
{
    for (;;) {
        const std::int16_t seconds =
            toInt16Answer(InputBox("Number of secs to record", "Record time "), "for the recording time");
        if (seconds > 0 && seconds < kRecordTimeLimitSeconds)
            return seconds;
    }
}

std::int32_t SequenceExtraction::askStartingNumber()
{
    for (;;) {
        const std::string answer = InputBox("Please enter starting number to append to the filename.\r\n\r\n",
                                            "File Sequence Number ?");
        if (answer.empty())
            EndProgram(0);
        if (IsNumeric(answer))
            return toInt32Answer(answer, "for the starting number");
    }
}

std::int32_t SequenceExtraction::askBitmapCount()
{
    const std::string answer =
        InputBox("Please enter the number of clips to extract.", "Number of clips to extract ?");
    if (answer.empty())
        EndProgram(0);
    return toInt32Answer(answer, "for the number of bitmaps");
}

// The sequence's dialog opens in the dialog's own default folder, unlike the single frame's.
void SequenceExtraction::chooseTarget()
{
    CommonDialog& dialog = m_kadrel.CommonDialog1;
    dialog.cancelError = true;
    dialog.flags = CommonDialogFlags::HideReadOnly;
    dialog.filter = "All bitmap files (*.bmp)|*.bmp";
    dialog.filterIndex = 1;
    dialog.initDir.clear();
    dialog.showSave();
    const std::string chosen = dialog.fileName;
    m_directory = DirectoryOf(chosen);
    m_baseName = StripExtension(FileNameOf(chosen));
    GrabberState.SaveDir = m_directory;
}

// Closing the record-control window before the start leaves nothing that could start the
// recording, so the program ends as though the user had given up, without writing a file.
void SequenceExtraction::waitForStart()
{
    m_control.show();
    m_control.Label2.setVisible(false);
    raisePlayer();
    GrabberState.StartRequested = 0;
    while (!GrabberState.StartRequested) {
        // Only a message can end this wait, so the first of the three passes sleeps until one
        // comes; the other two handle what its handlers left behind.
        DoEventsWaiting();
        doEvents(2);
        if (!m_control.isVisible())
            EndProgram(0);
    }
}

void SequenceExtraction::countDown()
{
    m_control.Label3.setVisible(false);
    raisePlayer();
    m_baseSeconds = wholeSecondsNow();
    m_control.Label1.setVisible(true);
    while (secondsSinceBase() <= kCountdownSeconds) {
        const std::int16_t left = ToInt16(kCountdownSeconds - secondsSinceBase());
        if (left < kFinalPhaseBelow) {
            m_control.Label1.setCaption("Click Play NOW");
            // The burst's passes sleep until the countdown's end; once it has come, they pass at once.
            for (int pass = 0; pass < kFinalPhasePasses; ++pass)
                DoEventsWaiting(whenPast(m_baseSeconds + kCountdownSeconds));
            continue;
        }
        const std::int16_t shown = ToInt16(kCountdownSeconds - secondsSinceBase());
        m_control.Label1.setCaption("Recording in " + DecimalText(shown));
        // The seconds left are rounded, so the figure shown holds until half a second past its own.
        DoEventsWaiting(whenPast(m_baseSeconds + kCountdownSeconds + 0.5 - shown));
        raisePlayer();
    }
}

void SequenceExtraction::startRecording()
{
    m_control.Label1.setCaption("RECORDING");
    m_control.Label1.setVisible(true);
    m_control.Label2.setVisible(true);
    m_baseSeconds = wholeSecondsNow();
}

// A late frame is taken at once; the markers after it keep their places relative to the base.
void SequenceExtraction::recordFrame(std::int32_t k)
{
    const double due = m_markers[static_cast<std::size_t>(k - 1)];
    showTimingWarning(due);
    waitUntil(due);
    const bool copied = m_kadrel.CaptureFrame(false);
    // Without the player's window the copy is of whatever the desktop shows there, and without a
    // copy the buffer is clear; a run that went on would save that and report the bitmaps written.
    if (!IsWindow(GrabberState.PlayerHwnd))
        throw RuntimeError(RuntimeError::Category::WindowGone,
                           "the player's window has gone; " + DecimalText(k - 1) + " bitmap(s) were written");
    if (!copied)
        throw RuntimeError(RuntimeError::Category::CopyFailed,
                           "the player's picture could not be read from the screen; " + DecimalText(k - 1) +
                               " bitmap(s) were written");
    const std::int64_t freeBefore = FreeBytesOnDrive(GrabberState.SaveDir);
    if (freeBefore < kMinimumFreeBytes) {
        m_control.Label1.setCaption("");
        m_control.Label3.setVisible(true);
        endOnFullDisk();
    }
    m_kadrel.Picture1.saveImage(SequenceFileName(m_directory, m_baseName, m_sequence));
    doEvents(2);
    if (m_sequence == std::numeric_limits<std::int32_t>::max())
        throw RuntimeError(RuntimeError::Category::Overflow, "the file number does not fit 32 bits");
    ++m_sequence;
    updateStatistics(k, freeBefore);
}

void SequenceExtraction::showTimingWarning(double dueSeconds)
{
    if (secondsSinceBase() > dueSeconds) {
        m_control.Label8.setForeColour(kWarningColour);
        m_control.Label8.setCaption("Cannot sustain data write rate - Timing marker missed");
    } else {
        m_control.Label8.setCaption("");
    }
}

void SequenceExtraction::waitUntil(double dueSeconds)
{
    while (secondsSinceBase() <= dueSeconds)
        DoEventsWaiting(whenPast(m_baseSeconds + dueSeconds));
}

// The first frame's change of free space is counted twice: the Kb figure and the rate have
// always been reckoned that way, and users compare them with runs they made before.
void SequenceExtraction::updateStatistics(std::int32_t k, std::int64_t freeBeforeBytes)
{
    const std::int64_t change = FreeBytesOnDrive(GrabberState.SaveDir) - freeBeforeBytes;
    if (k == 1) {
        m_firstSaveSeconds = wholeSecondsNow();
        m_accumulatedBytes = 2 * change;
    } else {
        m_accumulatedBytes += change;
    }
    const WriteFigures figures =
        ComputeWriteFigures(m_accumulatedBytes, freeBeforeBytes, now() - m_firstSaveSeconds);
    m_control.Label5.setCaption(KbWriteText(m_accumulatedBytes));
    m_control.Label6.setCaption(DiskRemainText(figures));
    m_control.Label7.setCaption(BmpsWrittenText(k));
    if (TooLittleWritingTimeLeft(figures))
        endOnFullDisk();
}

void SequenceExtraction::endOnFullDisk()
{
    MsgBox(kDiskFullText, MsgBoxStyle::Exclamation, kDiskFullTitle);
    m_kadrel.hide();
    EndProgram(0);
}

} // namespace

void ExtractSequence(Kadrel& kadrel)
{
    SequenceExtraction(kadrel).run();
}
