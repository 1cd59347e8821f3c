/*
 * Classifies only argv[1] and writes the replies that end a program early, each returning the exit
 * status for the caller to pass on.
 */
#include "ProgramOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

OptionReading readOptions(int argc, const char* const* argv,
                          const std::function<bool(std::string_view)>& isOwnOption)
{
    // With no arguments argv[1] is null, and a string_view must not be built from that.
    if (argc < 2)
        return {};
    const std::string_view first = argv[1];
    if (first == "--")
        return {OptionRequest::Run, 2};
    if (first == "--help")
        return {OptionRequest::Help};
    if (first == "--version")
        return {OptionRequest::Version};
    // The program's own options count as operands here: the default Run with index 1 leaves
    // argv[1] for it to parse. An empty argument ends up here too.
    if (!first.starts_with('-') || isOwnOption(first))
        return {};
    return {OptionRequest::UnknownOption};
}

int answerOnStandardOutput(std::string_view program, std::string_view text)
{
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // A write that the buffer took may still fail when it is flushed.
    if (std::fflush(stdout) == 0 && written && !std::ferror(stdout))
        return 0;
    // Saved first, since fprintf may change errno.
    const int error = errno;
    std::fprintf(stderr, "%.*s: cannot write the answer: %s\n", static_cast<int>(program.size()),
                 program.data(), std::strerror(error));
    return 1;
}

int reportUnknownOption(std::string_view program, std::string_view option)
{
    const int programLength = static_cast<int>(program.size());
    std::fprintf(stderr, "%.*s: unrecognized option '%.*s'; try '%.*s --help' for more information\n",
                 programLength, program.data(), static_cast<int>(option.size()), option.data(), programLength,
                 program.data());
    return kUsageErrorStatus;
}
