// The grabber's path and text routines on any text, held to what filestuff.h promises.
//
// The first byte chooses the separator (bit 0), how many delimiter characters follow for
// NextToken (bits 1 and 2), and in one input of 32 (bits 3 to 7 equal to 21 or 22) whether the
// text comes after 32767 characters of filler, where positions stop fitting the grabber's 16-bit
// integers, and whether the delimiter set is repeated past that length too. The rest is the text.

#include "filestuff.h"
#include "forms/RuntimeError.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kLargestPosition = 32767;
constexpr std::uint8_t kLongText = 21;
constexpr std::uint8_t kLongTextAndDelimiters = 22;

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz_paths: %s\n", what);
        std::abort();
    }
}

struct Input {
    char separator = '/';
    std::string delimiters;
    std::string text;
};

Input inputOf(const std::uint8_t* data, std::size_t size)
{
    Input input;
    if (size == 0)
        return input;
    const std::uint8_t flags = data[0];
    input.separator = (flags & 1) ? '\\' : '/';
    const std::size_t delimiterCount = std::min<std::size_t>((flags >> 1) & 3, size - 1);
    input.delimiters.assign(reinterpret_cast<const char*>(data + 1), delimiterCount);
    input.text.assign(reinterpret_cast<const char*>(data + 1 + delimiterCount), size - 1 - delimiterCount);
    const std::uint8_t length = flags >> 3;
    if (length == kLongText || length == kLongTextAndDelimiters) {
        // One long piece, not thousands of short ones: the scan copies the rest after every piece.
        constexpr std::string_view fillers = "wxyz"; // one of them is none of the three delimiters
        input.text.insert(0, kLargestPosition, fillers[fillers.find_first_not_of(input.delimiters)]);
    }
    if (length == kLongTextAndDelimiters && !input.delimiters.empty()) {
        const std::string once = input.delimiters;
        while (input.delimiters.size() <= kLargestPosition)
            input.delimiters += once;
    }
    return input;
}

// True for a path that starts at a drive ("C:\"), a server ("\\srv\") or the Linux root and
// goes on with names none of which is empty: such a path is its folder part and its name. Not
// for relative paths, whose folder part gets a separator in front.
bool isPlainAbsolute(std::string_view path, char separator)
{
    std::string_view rest;
    if (path.size() >= 2 && path[1] == ':') {
        if (path.size() > 2 && path[2] != separator)
            return false;
        rest = path.substr(std::min<std::size_t>(3, path.size()));
    } else if (path.size() >= 2 && path[0] == separator && path[1] == separator) {
        const std::size_t serverEnd = path.find(separator, 2);
        if (serverEnd == std::string_view::npos || serverEnd == 2)
            return false;
        rest = path.substr(serverEnd + 1);
    } else if (separator == '/' && path.starts_with('/')) {
        rest = path.substr(1);
    } else {
        return false;
    }
    const std::string doubled(2, separator);
    return !rest.empty() && rest.front() != separator && rest.back() != separator &&
           rest.find(doubled) == rest.npos;
}

void checkFileName(const Input& input)
{
    std::string name;
    std::string directory;
    try {
        name = FileNameOf(input.text, input.separator);
        directory = DirectoryOf(input.text, input.separator);
    } catch (const RuntimeError& error) {
        // The path routines scan with NextToken, and so count positions in 16 bits as well.
        require(error.category() == RuntimeError::Category::Overflow && input.text.size() > kLargestPosition,
                "a path routine failed wrongly");
        return;
    }
    require(name.find(input.separator) == std::string::npos, "a file name with a separator in it");
    require(input.text.find(name) != std::string::npos, "a file name that is not part of the path");
    require(name.empty() || (!directory.empty() && directory.back() == input.separator),
            "a folder part without its separator at the end");
    require(directory.size() <= input.text.size(), "a folder part longer than the path");
    if (isPlainAbsolute(input.text, input.separator))
        require(directory + name == input.text, "a whole path is not its folder part and its name");
}

void checkExtension(std::string_view name)
{
    const std::string trimmed = TrimAtNul(name);
    require(trimmed.find('\0') == std::string::npos && name.substr(0, trimmed.size()) == trimmed,
            "TrimAtNul is not the text before the first NUL");
    const std::string extension = ExtensionOf(name);
    require(extension.size() <= 3 && trimmed.ends_with(extension), "an extension beyond the last three");
    std::string stripped;
    try {
        stripped = StripExtension(name);
    } catch (const RuntimeError& error) {
        require(error.category() == RuntimeError::Category::InvalidArgument,
                "StripExtension failed otherwise");
        return;
    }
    if (extension.empty())
        require(stripped == name, "StripExtension changed a name without an extension");
    else if (trimmed.size() == name.size())
        require(stripped + "." + extension == name, "StripExtension did not cut exactly the extension");
}

// Where NextToken is to cut the rest of a scan: the first of the delimiter characters, in the
// set's order, that occurs in it.
std::size_t cutOf(std::string_view rest, std::string_view delimiters)
{
    for (const char delimiter : delimiters) {
        const std::size_t found = rest.find(delimiter);
        if (found != std::string_view::npos)
            return found;
    }
    return std::string_view::npos;
}

// Scans the whole text and checks each piece against where it ought to end.
void checkTokens(const Input& input)
{
    if (input.text.empty()) { // continues whatever scan the path routines left
        try {
            static_cast<void>(NextToken("", input.delimiters));
        } catch (const RuntimeError& error) {
            require(error.category() == RuntimeError::Category::Overflow, "NextToken failed otherwise");
        }
        return;
    }
    std::string_view rest = input.text;
    const std::string_view delimiters = input.delimiters;
    for (bool first = true; first || !rest.empty(); first = false) {
        const std::size_t cut = cutOf(rest, delimiters);
        const bool overflows = delimiters.size() > kLargestPosition ||
                               (cut != std::string_view::npos && cut + 1 > kLargestPosition);
        std::string piece;
        try {
            piece = NextToken(first ? input.text : std::string(), delimiters);
        } catch (const RuntimeError& error) {
            require(error.category() == RuntimeError::Category::Overflow && overflows,
                    "NextToken failed wrongly");
            return;
        }
        require(!overflows, "NextToken took a position beyond the 16-bit range");
        if (delimiters.empty()) {
            require(piece == rest && NextToken("", delimiters) == rest,
                    "an empty delimiter set moved the scan");
            return;
        }
        require(piece == rest.substr(0, cut), "a piece that does not end at its delimiter");
        if (cut == std::string_view::npos)
            return;
        rest.remove_prefix(cut + 1);
    }
    require(NextToken("", delimiters).empty(), "a finished scan handed out more");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Input input = inputOf(data, size);
    checkFileName(input);
    checkExtension(input.text);
    checkTokens(input);
    return 0;
}
