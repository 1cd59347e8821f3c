// mkmovie: writes a QuickTime sample movie whose every frame shows its own number, for tests and
// demonstrations of the player and the grabber.

#include "AudioEncoder.h"
#include "MovieOptions.h"
#include "MovieWriter.h"
#include "PicturePainter.h"
#include "VideoEncoder.h"
#include "files/AtomicFile.h"

#include <iostream>
#include <optional>

namespace {

using namespace mkmovie;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Hundredths of a frame per tick: exact for every whole frame rate and finer than any player needs.
constexpr int kTicksPerFrame = 100;

int64_t samplesBefore(int frameNumber, int framesPerSecond)
{
    return static_cast<int64_t>(frameNumber) * kAudioSampleRate / framesPerSecond;
}

void writeMovie(const MovieOptions& options, const std::string& path)
{
    MovieWriter writer(path);
    VideoEncoder video(writer, options);
    std::optional<AudioEncoder> audio;
    if (options.audio)
        audio.emplace(writer, options, samplesBefore(options.frameCount, options.framesPerSecond));
    writer.start(options.framesPerSecond * kTicksPerFrame);

    pictures::RgbImage picture(options.widthPixels, options.heightPixels);
    for (int frame = 0; frame < options.frameCount; ++frame) {
        paintSamplePicture(picture, frame);
        video.encode(picture, frame);
        // Sound up to the end of this frame keeps both tracks close together in the file.
        if (audio)
            audio->encodeUntil(samplesBefore(frame + 1, options.framesPerSecond));
    }
    video.flush();
    if (audio)
        audio->finish();
    writer.finish();
}

} // namespace

int main(int argc, char** argv)
{
    MovieOptions options;
    try {
        options = parseMovieOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << "mkmovie: " << error.what() << " (see mkmovie --help)\n";
        return kExitUsage;
    }
    if (options.helpRequested) {
        std::cout << usageText();
        return 0;
    }

    // FFmpeg's own chatter would bury the one line that says what went wrong.
    av_log_set_level(AV_LOG_QUIET);
    try {
        // The muxer writes the temporary file by its name; it replaces the target only once whole.
        AtomicFile file(options.outputPath);
        writeMovie(options, file.temporaryPath());
        file.commit();
    } catch (const std::exception& error) {
        std::cerr << "mkmovie: " << error.what() << "\n";
        return kExitFailure;
    }
    return 0;
}
