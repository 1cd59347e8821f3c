#include "MKadrel.h"

#include "DiskFree.h"

GrabberStateRecord GrabberState;

namespace {

std::string trimSpaces(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

std::int64_t FreeBytesOnDrive(const std::string& directory)
{
    const std::string trimmed = trimSpaces(directory);
    if (trimmed.empty())
        return 0;
    if (!QueryDiskFree(trimmed))
        return 0;
    return GrabberState.DiskFreeBytes;
}

bool QueryDiskFree(const std::string& root)
{
    const std::optional<std::int64_t> bytes = availableBytes(root);
    GrabberState.DiskFreeBytes = bytes.value_or(0);
    return bytes.has_value();
}
