#pragma once
// The options a program takes in the usual form, read from its first argument before any window
// or toolkit exists, so that they work without a display.
//
// Only the first argument can be an option: "--help", "--version", one that the program takes
// besides them, or "--", which ends the options so that the next argument may start with "-".
// A first argument that starts with "-" and is none of these (a lone "-" among them) is an
// unknown option. Everything else is the program's to read as it always has.

#include <functional>
#include <string_view>

enum class OptionRequest { Run, Help, Version, UnknownOption };

struct OptionReading {
    OptionRequest request = OptionRequest::Run;
    // The index in argv of the first argument after the options: 2 after "--", 1 otherwise.
    int firstOperand = 1;
};

// The exit status for a command line the program cannot make sense of.
inline constexpr int kUsageErrorStatus = 2;

// isOwnOption says whether an argument is an option of the program's besides --help and
// --version; a program with none passes a function that always says no.
OptionReading readOptions(int argc, const char* const* argv,
                          const std::function<bool(std::string_view)>& isOwnOption);

// Writes the answer to --help or --version to standard output and returns the exit status: 0, or
// 1 with a line on standard error when the text could not be written (a full disk, a closed pipe).
int answerOnStandardOutput(std::string_view program, std::string_view text);

// Writes one line on standard error naming the option and pointing to --help, and returns
// kUsageErrorStatus.
int reportUnknownOption(std::string_view program, std::string_view option);
