/*
 * Makes movies for tests by running ffmpeg, which has to be on the path. One maker cuts a numbered
 * movie in two at the restart frame, encodes both parts with the same codecs and glues their bytes
 * together, first piece first; the other lays a computed sound track under a silent movie.
 * Intermediate files stay in the caller's scratch folder beside the result, whose path is
 * returned.
 */
#include "JoinedMovie.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace mediatest {

void PrintTo(const Joined& joined, std::ostream* out)
{
    *out << joined.name;
}

void ffmpeg(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"ffmpeg", "-v", "error", "-y"});
    const testsupport::CommandResult result = testsupport::runCommand(arguments);
    // The assertion leaves only this function, so a caller that must stop has to look for the
    // fatal failure itself.
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

namespace {

void append(const fs::path& to, const fs::path& from)
{
    // Append mode creates the file when it is absent, so the first call starts the joined movie
    // and the second extends it.
    std::ofstream out(to, std::ios::binary | std::ios::app);
    std::ifstream in(from, std::ios::binary);
    out << in.rdbuf();
}

} // namespace

fs::path joinedMovie(const ScratchDir& dir, const Joined& joined, const fs::path& numbered)
{
    // The cast keeps the fraction: 57 / 25 gives 2.28 seconds, where integer division would give
    // 2.
    const std::string restart = std::to_string(static_cast<double>(kJoinedRestart) / kJoinedFramesPerSecond);
    const std::vector<std::string> codecs{"-c:v", "mpeg4", "-q:v", "2", "-bf", "2", "-c:a", "aac"};
    std::vector<std::string> first{"-i",    numbered.string(),   "-t",
                                   restart, "-output_ts_offset", joined.firstPieceStart};
    first.insert(first.end(), codecs.begin(), codecs.end());
    first.push_back((dir.path() / "first.mkv").string());
    // Seeking before the input makes this piece's timestamps start afresh instead of going on from
    // 2.28 seconds.
    std::vector<std::string> second{"-ss", restart, "-i", numbered.string()};
    second.insert(second.end(), codecs.begin(), codecs.end());
    second.push_back((dir.path() / "second.mkv").string());
    ffmpeg(first);
    ffmpeg(second);
    const fs::path movie = dir.path() / "joined.mkv";
    append(movie, dir.path() / "first.mkv");
    append(movie, dir.path() / "second.mkv");
    return movie;
}

fs::path clickedMovie(const ScratchDir& dir)
{
    const fs::path silent =
        makeMovie(dir, "silent.mov", {"--frames", std::to_string(kJoinedFrames), "--no-audio"});
    const std::string seconds = std::to_string(static_cast<double>(kJoinedFrames) / kJoinedFramesPerSecond);
    const fs::path clicked = dir.path() / "clicked.mov";
    // A click is 0.01 seconds of 1000 Hz at each multiple of 0.5; the condition on 0.4 drops the
    // one at time 0, so the first falls at 0.5. The backslashes keep ffmpeg's filter parser from
    // taking the commas as separators.
    ffmpeg(
        {"-i", silent.string(), "-f", "lavfi", "-i",
         "aevalsrc='0.05*sin(2*PI*440*t)+if(gte(t\\,0.4)*lt(mod(t\\,0.5)\\,0.01)\\,0.8*sin(2*PI*1000*t)\\,0)'"
         ":s=48000:d=" +
             seconds,
         "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "pcm_s16le", clicked.string()});
    return clicked;
}

} // namespace mediatest
