#include "filestuff.h"

#include "forms/Conversions.h"
#include "forms/RuntimeError.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The rest of the text that NextToken is scanning.
std::string TokenRest;

// Only the Linux form of the paths starts at a root without a drive.
constexpr char kRootSeparator = '/';

// Positions and lengths are 16-bit integers in the grabber; one that does not fit stops the
// routine just as it stops any conversion that overflows.
void checkPosition(std::size_t position, std::string_view what)
{
    try {
        static_cast<void>(ToInt16(static_cast<double>(position)));
    } catch (const RuntimeError& error) {
        throw error.withContext(what);
    }
}

struct SplitPath {
    std::string prefix;
    std::vector<std::string> pieces; // up to, not including, the first empty piece
};

SplitPath splitPath(std::string_view path, char separator)
{
    const std::string_view head = path.substr(0, 2);
    SplitPath split;
    std::string_view rest = path;
    if (!head.empty() && head.back() == ':') {
        split.prefix = head;
        rest = path.substr(std::min<std::size_t>(3, path.size()));
    } else if (head.size() == 2 && head[0] == separator && head[1] == separator) {
        const std::string_view afterSeparators = path.substr(2);
        const std::size_t serverEnd = afterSeparators.find(separator);
        split.prefix = head;
        rest = afterSeparators;
        if (serverEnd != std::string_view::npos) {
            split.prefix += afterSeparators.substr(0, serverEnd);
            rest = afterSeparators.substr(serverEnd + 1);
        }
    } else if (separator == kRootSeparator && !head.empty() && head[0] == separator) {
        rest = path.substr(1);
    }
    // An empty rest must start a new scan too, which NextToken("") would not do.
    TokenRest = rest;
    const std::string delimiter(1, separator);
    for (std::string piece = NextToken("", delimiter); !piece.empty(); piece = NextToken("", delimiter))
        split.pieces.push_back(piece);
    return split;
}

} // namespace

std::string NextToken(std::string_view text, std::string_view delimiters)
{
    if (!text.empty())
        TokenRest = text;
    checkPosition(delimiters.size(), "for the length of a delimiter set");
    if (delimiters.empty())
        return TokenRest;
    std::size_t found = std::string::npos;
    for (const char delimiter : delimiters) {
        found = TokenRest.find(delimiter);
        if (found != std::string::npos)
            break;
    }
    if (found == std::string::npos)
        return std::exchange(TokenRest, std::string());
    checkPosition(found + 1, "for a delimiter position");
    std::string piece = TokenRest.substr(0, found);
    TokenRest.erase(0, found + 1);
    return piece;
}

std::string TrimAtNul(std::string_view text)
{
    return std::string(text.substr(0, text.find('\0')));
}

std::string FileNameOf(std::string_view path, char separator)
{
    const SplitPath split = splitPath(path, separator);
    return split.pieces.empty() ? std::string() : split.pieces.back();
}

std::string DirectoryOf(std::string_view path, char separator)
{
    const SplitPath split = splitPath(path, separator);
    std::string directory = split.prefix;
    if (split.pieces.empty())
        return directory;
    for (std::size_t i = 0; i + 1 < split.pieces.size(); ++i)
        directory += separator + split.pieces[i];
    return directory + separator;
}

std::string ExtensionOf(std::string_view name)
{
    const std::string trimmed = TrimAtNul(name);
    const std::size_t tailStart = trimmed.size() > 3 ? trimmed.size() - 3 : 0;
    const std::string_view tail = std::string_view(trimmed).substr(tailStart);
    const std::size_t dot = tail.find('.');
    if (dot != std::string_view::npos)
        return std::string(tail.substr(dot + 1));
    if (tailStart > 0 && trimmed[tailStart - 1] == '.')
        return std::string(tail);
    return {};
}

std::string StripExtension(std::string_view name)
{
    const std::string extension = ExtensionOf(name);
    if (extension.empty())
        return std::string(name);
    // The cut counts from the end of the name as passed, including anything after a NUL.
    const std::size_t removed = extension.size() + 1;
    if (name.size() < removed) {
        throw RuntimeError(RuntimeError::Category::InvalidArgument,
                           "\"" + std::string(name) + "\" is shorter than its extension");
    }
    return std::string(name.substr(0, name.size() - removed));
}
