/*
 * Turns command-line arguments into a range-checked MovieOptions, or throws UsageError with a
 * message for the user. parseMovieOptions walks the arguments and hands each option with a value
 * to applyValueOption, which parses and stores it. Rules that span several options wait for
 * checkConsistency, after the walk, so options may come in any order. The frame count is settled
 * last, because a length in seconds needs the final frame rate.
 */
#include "MovieOptions.h"

#include "pictures/FrameCode.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace mkmovie {

namespace {

constexpr int kMaxDimensionPixels = 4096;
constexpr int kMaxFramesPerSecond = 240;
constexpr int kMaxGopFrames = 1000;
constexpr int kMaxBFrames = 16;
constexpr int kMaxToneHz = 20000;
constexpr double kDefaultSeconds = 4.0;
// The frame code holds sixteen bits, so frame numbers stop at 65535.
constexpr int kMaxFrameCount = pictures::kMaxFrameNumber + 1;

struct CodecEntry {
    const char* name;
    VideoCodec codec;
};
constexpr CodecEntry kCodecs[] = {{"h264", VideoCodec::H264},
                                  {"mjpeg", VideoCodec::Mjpeg},
                                  {"prores", VideoCodec::ProRes},
                                  {"png", VideoCodec::Png},
                                  {"raw", VideoCodec::Raw}};

int parseInt(const std::string& option, const std::string& text, int minimum, int maximum)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing end with the end of the text refuses trailing characters, as in "12x"; empty text
    // and numbers too large for an int come back as errors.
    if (error != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum)
        throw UsageError(option + " wants a whole number from " + std::to_string(minimum) + " to " +
                         std::to_string(maximum) + ", not '" + text + "'");
    return value;
}

double parseSeconds(const std::string& text)
{
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Written as a negation so that NaN, which from_chars accepts, is refused too; infinity fails
    // the upper limit.
    if (error != std::errc() || end != text.data() + text.size() || !(value > 0.0) || value > 86400.0)
        throw UsageError("--seconds wants a positive number, not '" + text + "'");
    return value;
}

void parseSize(const std::string& text, MovieOptions& options)
{
    // Only the first x splits the text, so "320x240x2" leaves "240x2" for the height, which
    // parseInt refuses.
    const size_t cross = text.find('x');
    if (cross == std::string::npos)
        throw UsageError("--size wants WIDTHxHEIGHT, not '" + text + "'");
    options.widthPixels = parseInt("--size width", text.substr(0, cross), pictures::kMinPictureWidthPixels,
                                   kMaxDimensionPixels);
    options.heightPixels = parseInt("--size height", text.substr(cross + 1),
                                    pictures::kMinPictureHeightPixels, kMaxDimensionPixels);
}

VideoCodec parseCodec(const std::string& text)
{
    for (const CodecEntry& entry : kCodecs)
        if (text == entry.name)
            return entry.codec;
    throw UsageError("--codec wants h264, mjpeg, prores, png or raw, not '" + text + "'");
}

bool subsamplesChroma(VideoCodec codec)
{
    // A codec added later counts as subsampling unless it is named here, and so falls under the
    // even-size rule in checkConsistency.
    return codec != VideoCodec::Png && codec != VideoCodec::Raw;
}

// The optionals tell an option that was not given from one that was, which the either-or check and
// the default length both need.
struct ParsedArguments {
    MovieOptions options;
    std::optional<int> frames;
    std::optional<double> seconds;
};

// This list only selects the error message for a last argument without a value; applyValueOption
// decides what is accepted, so a new option belongs in both.
constexpr const char* kValueOptions[] = {"--out",   "--size", "--fps",     "--seconds", "--frames",
                                         "--codec", "--gop",  "--bframes", "--tone-hz"};

bool knownValueOption(const std::string& name)
{
    for (const char* option : kValueOptions)
        if (name == option)
            return true;
    return false;
}

// A repeated option overwrites the earlier value, so the last one given counts.
void applyValueOption(const std::string& name, const std::string& value, ParsedArguments& parsed)
{
    MovieOptions& options = parsed.options;
    if (name == "--out")
        options.outputPath = value;
    else if (name == "--size")
        parseSize(value, options);
    else if (name == "--fps")
        options.framesPerSecond = parseInt(name, value, 1, kMaxFramesPerSecond);
    else if (name == "--seconds")
        parsed.seconds = parseSeconds(value);
    else if (name == "--frames")
        parsed.frames = parseInt(name, value, 1, kMaxFrameCount);
    else if (name == "--codec")
        options.codec = parseCodec(value);
    else if (name == "--gop")
        options.gopFrames = parseInt(name, value, 1, kMaxGopFrames);
    else if (name == "--bframes")
        options.bFrames = parseInt(name, value, 0, kMaxBFrames);
    else if (name == "--tone-hz")
        options.toneHz = parseInt(name, value, 1, kMaxToneHz);
    else
        throw UsageError("unknown option '" + name + "'");
}

void checkConsistency(const ParsedArguments& parsed)
{
    const MovieOptions& options = parsed.options;
    if (options.outputPath.empty())
        throw UsageError("--out FILE.mov is required");
    if (parsed.frames && parsed.seconds)
        throw UsageError("give either --seconds or --frames, not both");
    // A size of 321x240 is refused for h264 but passes for png.
    if (subsamplesChroma(options.codec) && (options.widthPixels % 2 || options.heightPixels % 2))
        throw UsageError(std::string("--codec ") + codecName(options.codec) +
                         " needs an even width and height");
    // A GOP of 12 allows up to 11 B-frames, and a GOP of 1 allows none.
    if (options.bFrames >= options.gopFrames && options.bFrames > 0)
        throw UsageError("--bframes must be smaller than --gop");
}

} // namespace

const char* codecName(VideoCodec codec)
{
    for (const CodecEntry& entry : kCodecs)
        if (entry.codec == codec)
            return entry.name;
    // Reached only for a codec that has no entry in kCodecs.
    return "?";
}

const char* usageText()
{
    return "usage: mkmovie --out FILE.mov [--size 320x240] [--fps 25] [--seconds 4 | --frames N]\n"
           "               [--codec h264|mjpeg|prores|png|raw] [--gop 12] [--bframes 0]\n"
           "               [--no-audio] [--tone-hz 440]\n";
}

MovieOptions parseMovieOptions(const std::vector<std::string>& args)
{
    ParsedArguments parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Only names with two dashes are split, and at the first equals sign, so "--out=a=b.mov"
        // gives the path "a=b.mov".
        if (const size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        // Returning here skips checkConsistency, so help works without --out; a bad argument
        // before it still throws first.
        if (name == "--help" || name == "-h") {
            parsed.options.helpRequested = true;
            return parsed.options;
        }
        if (name == "--no-audio") {
            parsed.options.audio = false;
            continue;
        }
        if (!inlineValue && i + 1 >= args.size())
            throw UsageError(knownValueOption(name) ? name + " needs a value"
                                                    : "unknown option '" + name + "'");
        // Without an inline value the next argument is taken whatever it looks like, and the
        // increment keeps the loop from reading it again as an option.
        applyValueOption(name, inlineValue ? *inlineValue : args[++i], parsed);
    }
    checkConsistency(parsed);
    MovieOptions& options = parsed.options;
    // Seconds are rounded to the nearest frame, halves upwards: 2.5 seconds at 25 frames per
    // second is 62.5, which becomes 63.
    if (parsed.frames)
        options.frameCount = *parsed.frames;
    else
        options.frameCount =
            static_cast<int>(std::lround(parsed.seconds.value_or(kDefaultSeconds) * options.framesPerSecond));
    // The seconds path needs this check: 0.01 seconds at 25 frames per second rounds to 0 frames,
    // and an hour at 25 gives 90000, more than the frame code can number.
    if (options.frameCount < 1 || options.frameCount > kMaxFrameCount)
        throw UsageError("the movie must have from 1 to " + std::to_string(kMaxFrameCount) + " frames");
    return options;
}

} // namespace mkmovie
