#include "DiskFree.h"

#include <limits>
#include <sys/statvfs.h>

std::optional<std::int64_t> availableBytes(const std::string& path)
{
    struct statvfs info {};
    if (statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    const auto blockBytes = static_cast<unsigned long long>(info.f_frsize);
    const auto blocks = static_cast<unsigned long long>(info.f_bavail);
    constexpr auto largest = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    // No real filesystem comes near 8 EiB, but a bogus answer must not wrap into a negative figure.
    if (blockBytes != 0 && blocks > largest / blockBytes)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * blockBytes);
}
